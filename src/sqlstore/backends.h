#pragma once

#include <memory>
#include <string>

#include "sqlstore/backend.h"

namespace kelt::sqlstore {

// The two back-ends, chosen by MakeBackend from the target.
std::unique_ptr<IBackend> MakeSqliteBackend(const std::string& path, const Schema& schema);
std::unique_ptr<IBackend> MakePostgresBackend(const std::string& conninfo, const Schema& schema);

}  // namespace kelt::sqlstore
