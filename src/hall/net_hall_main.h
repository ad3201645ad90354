#pragma once

namespace kelt::hall {

// kelt-hall --lobby ...: the hall seated through a lobby (see net_hall_main.cpp).
int RunNetHall(int argc, char** argv);

}  // namespace kelt::hall
