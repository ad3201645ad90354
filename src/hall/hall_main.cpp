// kelt-hall: the hall without a window, a user seated through a lobby (net_hall_main.cpp).
// Seats come from the lobby alone; the local game (kelt-local) runs its halls this way too.
#include <string>

#include "hall/net_hall_main.h"
#include "platform/command_line.h"

int main(int argc, char** argv) {
    const kelt::platform::CommandLineText text{
        .program = "kelt-hall",
        .synopses = {kelt::hall::kNetHallSynopsis},
        .summary = "The kelt hall without a window. It logs a user in to a lobby, sits down at "
                   "a table and starts the table client (or, with --client kelt-bot, a computer "
                   "player) there; it ends with that client.",
        .notes = {"The password is read from a file, never from the command line, where every "
                  "user of the machine could read it. The hall key comes from the platform's "
                  "settings (~/.local/share/kelt/gchn.ini) and is never printed."},
    };
    kelt::platform::CCommandLine lobbyMode(text);
    kelt::hall::NetHallPlan netPlan;
    std::string passwordFile;
    kelt::hall::AddNetHallOptions(lobbyMode, netPlan, passwordFile);
    if (const auto exit = lobbyMode.Parse(argc, argv)) {
        return *exit;
    }
    return kelt::hall::RunNetHall(lobbyMode, std::move(netPlan), passwordFile);
}
