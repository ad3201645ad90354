// kelt-arena: computer players against each other, whole deals in one process.
#include <cstdio>
#include <string>
#include <vector>

#include "arena/tournament.h"

int main(int argc, char** argv) {
    kelt::arena::ArenaOptions options;
    if (const auto exit = kelt::arena::ParseArenaOptions(
            std::vector<std::string>(argv + 1, argv + argc), options))
        return *exit;
    const kelt::arena::TournamentReport report = kelt::arena::RunTournament(options);
    std::fputs(kelt::arena::FormatReport(options, report).c_str(), stdout);
    // A refused play or a chair that lost track of the turn is a fault of a level.
    return report.refused == 0 && report.mismatches == 0 ? 0 : 1;
}
