#pragma once

#include <string>

#include "hall/net_hall.h"
#include "platform/command_line.h"

namespace kelt::hall {

// kelt-hall --lobby ...: the hall without a window, seated through a lobby.
extern const char* const kNetHallSynopsis;

// The options of that mode, read into `plan` and `passwordFile` (both must outlive the
// command line); the programs default to kelt-client and kelt-bot beside this one.
void AddNetHallOptions(platform::CCommandLine& commandLine, NetHallPlan& plan,
                       std::string& passwordFile);

// Runs the hall until its user's client ends or a signal; refuses through `commandLine` a plan
// without lobby, account or password file.
int RunNetHall(const platform::CCommandLine& commandLine, NetHallPlan plan,
               const std::string& passwordFile);

}  // namespace kelt::hall
