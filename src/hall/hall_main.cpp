// kelt-hall: the hall without a window, in two modes (kelt-hall --help shows both): --lobby, a
// user seated through a lobby (net_hall_main.cpp), and --settings, the local game's players
// seated from a game server's store.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <string_view>

#include "hall/hall.h"
#include "hall/hall_config.h"
#include "hall/net_hall_main.h"
#include "platform/command_line.h"
#include "platform/folders.h"
#include "server/user_store.h"
#include "shell/hall_key.h"
#include "strategy/computer_player.h"

namespace {
std::atomic<bool> g_stop{false};
void OnSignal(int) {
    g_stop = true;
}

// Whether `option` is given, alone or as --option=VALUE, before any "--".
bool Given(int argc, char** argv, std::string_view option) {
    for (int i = 1; i < argc && std::string_view(argv[i]) != "--"; ++i) {
        const std::string_view arg = argv[i];
        if (arg == option ||
            (arg.size() > option.size() && arg.substr(0, option.size()) == option &&
             arg[option.size()] == '=')) {
            return true;
        }
    }
    return false;
}
}  // namespace

int main(int argc, char** argv) {
    const kelt::platform::CommandLineText text{
        .program = "kelt-hall",
        .synopses = {kelt::hall::kNetHallSynopsis, "--settings FILE [OPTION]..."},
        .summary =
            "The kelt hall without a window. With --lobby it logs a user in to a lobby, "
            "sits down at a table and starts the table client (or, with --client "
            "kelt-bot, a computer player) there; it ends with that client. With "
            "--settings it seats the local game's players from a game server's store.",
        .notes = {"The password is read from a file, never from the command line, where every "
                  "user of the machine could read it. The hall key comes from the platform's "
                  "settings (~/.local/share/kelt/gchn.ini) and is never printed."},
    };
    kelt::platform::CommandLineText lobbyText = text;
    lobbyText.optionsTitle = "Options with --lobby (a user seated through a lobby):";
    kelt::platform::CommandLineText localText = text;
    localText.optionsTitle = "Options with --settings (the local game's players):";
    kelt::platform::CCommandLine lobbyMode(lobbyText);
    kelt::platform::CCommandLine localMode(localText);
    kelt::hall::NetHallPlan netPlan;
    std::string passwordFile;
    kelt::hall::AddNetHallOptions(lobbyMode, netPlan, passwordFile);
    std::string settings;
    int serverPort = -1;
    kelt::hall::HallPlan plan;
    localMode
        .Value("--settings", "FILE", "the local hall's settings (section [HALL])",
               kelt::platform::StringInto(&settings))
        .Value("--server-port", "N", "the game server's port instead of the settings'",
               kelt::platform::IntInto(&serverPort, 1, 65535))
        .Value("--bots", "N", "computer players at chairs 0 to N-1 (4 unless given)",
               kelt::platform::IntInto(&plan.bots, 0, 5))
        .Value("--bot-level", "basic|medium|strong", "the computer players' level",
               [&plan](const std::string& word) {
                   kelt::strategy::Level level;
                   if (!kelt::strategy::ParseLevel(word, level))
                       return false;
                   plan.botLevel = kelt::strategy::LevelWord(level);
                   return true;
               })
        .Flag("--no-client", "start no table client for the user", [&plan] { plan.client = false; })
        .Flag("--watch", "the user watches chair 0 instead of playing",
              [&plan] { plan.watch = true; })
        .Flag("--with-watcher", "a computer watcher at the user's chair asks to see his cards",
              [&plan] { plan.watcherBot = true; })
        .Value("--client", "PROGRAM", "start PROGRAM for the user in place of kelt-client",
               kelt::platform::StringInto(&plan.clientProgram));
    lobbyMode.Note(localMode.OptionsHelp());
    localMode.Note(lobbyMode.OptionsHelp());
    // The mode is chosen by --settings wherever it stands; the lobby's is the usual one.
    if (!Given(argc, argv, "--settings")) {
        if (const auto exit = lobbyMode.Parse(argc, argv)) {
            return *exit;
        }
        return kelt::hall::RunNetHall(lobbyMode, std::move(netPlan), passwordFile);
    }
    if (const auto exit = localMode.Parse(argc, argv)) {
        return *exit;
    }
    kelt::hall::HallConfig config;
    std::string error;
    if (!kelt::hall::LoadHallConfig(settings, &config, &error)) {
        std::fprintf(stderr, "kelt-hall: %s\n", error.c_str());
        return 1;
    }
    if (serverPort > 0) {
        config.serverPort = serverPort;
    }
    if (config.programDir.empty()) {
        config.programDir = kelt::platform::DirectoryOf(kelt::platform::GetOwnProgramPath());
    }
    kelt::shell::HallKey key{};
    if (!kelt::shell::ReadHallKey(key)) {
        std::fprintf(stderr, "kelt-hall: no hall key in %s\n",
                     kelt::platform::GetPlatformIniPath().c_str());
        return 1;
    }
    kelt::server::CUserStore store;
    if (!store.Open(config.database, &error)) {
        std::fprintf(stderr, "kelt-hall: database %s: %s\n",
                     kelt::server::DescribeStoreTarget(config.database).c_str(), error.c_str());
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    kelt::hall::CHall hall(config, plan, store, key);
    if (!hall.Start(&error)) {
        std::fprintf(stderr, "kelt-hall: %s\n", error.c_str());
        return 1;
    }
    std::printf("kelt-hall: window %d, web pages on port %d\n", hall.HallWindow(), hall.WebPort());
    std::fflush(stdout);
    return hall.Run(g_stop);
}
