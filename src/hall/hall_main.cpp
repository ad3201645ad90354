// kelt-hall: seats the local game's players and starts them (or, with --lobby first, a
// user seated through a lobby: net_hall_main.cpp). Usage:
//   kelt-hall --settings FILE [--server-port N] [--bots N] [--no-client] [--watch]
//             [--with-watcher] [--client PROGRAM]
// --with-watcher seats a computer watcher at the user's chair who asks to see his cards.
// --client starts PROGRAM for the user in place of kelt-client (any program that takes the
// launch line, e.g. kelt-bot for a table without a window).
// The hall key comes from the platform ini ("SYSTEM"/"HallKey"); it is never printed.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "hall/hall.h"
#include "hall/hall_config.h"
#include "hall/net_hall_main.h"
#include "platform/folders.h"
#include "server/user_store.h"
#include "shell/hall_key.h"

namespace {
std::atomic<bool> g_stop{false};
void OnSignal(int) {
    g_stop = true;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--lobby") == 0) {
        return kelt::hall::RunNetHall(argc, argv);
    }
    std::string settings;
    int serverPort = -1;
    kelt::hall::HallPlan plan;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--settings" && i + 1 < argc) {
            settings = argv[++i];
        } else if (arg == "--server-port" && i + 1 < argc) {
            serverPort = std::atoi(argv[++i]);
        } else if (arg == "--bots" && i + 1 < argc) {
            plan.bots = std::atoi(argv[++i]);
        } else if (arg == "--client" && i + 1 < argc) {
            plan.clientProgram = argv[++i];
        } else if (arg == "--no-client") {
            plan.client = false;
        } else if (arg == "--watch") {
            plan.watch = true;
        } else if (arg == "--with-watcher") {
            plan.watcherBot = true;
        } else {
            std::fprintf(stderr,
                         "usage: kelt-hall --settings FILE [--server-port N] [--bots N] "
                         "[--no-client] [--watch] [--with-watcher] [--client PROGRAM]\n");
            return 2;
        }
    }
    if (settings.empty()) {
        std::fprintf(stderr, "kelt-hall: --settings FILE is required\n");
        return 2;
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
