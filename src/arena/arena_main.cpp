// kelt-arena: computer players against each other, whole deals in one process.
#include <cstdio>
#include <string>
#include <vector>

#include "arena/tournament.h"

int main(int argc, char** argv) {
    kelt::arena::ArenaOptions options;
    std::string error;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::puts(kelt::arena::ArenaUsage());
        return 0;
    }
    if (!kelt::arena::ParseArenaOptions(args, options, error)) {
        std::fprintf(stderr, "kelt-arena: %s\n%s\n", error.c_str(), kelt::arena::ArenaUsage());
        return 2;
    }
    const kelt::arena::TournamentReport report = kelt::arena::RunTournament(options);
    std::fputs(kelt::arena::FormatReport(options, report).c_str(), stdout);
    return report.refused == 0 && report.mismatches == 0 ? 0 : 1;
}
