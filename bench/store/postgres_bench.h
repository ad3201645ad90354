#pragma once

namespace kelt::server {

// Settling into PostgreSQL: the store against the same SQL prepared once on libpq, then three
// stores (three servers) settling at once. Starts a PostgreSQL of its own; prints its figures
// and false when a settlement failed. Without PostgreSQL's programs it says so and passes.
bool RunPostgresBench();

}  // namespace kelt::server
