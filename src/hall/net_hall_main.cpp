// kelt-hall --lobby HOST:PORT --fingerprint HEX --account NAME --password-file FILE
//           [--register] [--room N] [--table N] [--chair N] [--watch] [--bots]
//           [--client PROGRAM] [--client-arg ARG]... [--bot-delay-ms N] [--web-root DIR]
//           [--local-game [--restart-client]] [--keepalive IDLE,INTERVAL,COUNT]
// The hall without a window, seated through a lobby. The password comes from a file that only
// its owner may read (first line); it is never taken from the command line. --client starts
// PROGRAM for the user in place of kelt-client (kelt-bot plays headless); each --client-arg
// goes before its launch line. --web-root serves the local web pages from DIR for the clients.
// --local-game: kelt-local's hall, whose server is started again when it dies; with
// --restart-client its client is a computer player started again whenever it ends (net_hall.h).
// --keepalive: the lobby connection's TCP keepalive in seconds (10,5,3 unless given): a lobby
// gone from the network is dialled again after IDLE + INTERVAL * COUNT seconds of silence.
#include "hall/net_hall_main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include "hall/net_hall.h"
#include "platform/folders.h"

namespace kelt::hall {

namespace {
std::atomic<bool> g_stop{false};
void OnSignal(int) {
    g_stop = true;
}

bool ReadPasswordFile(const std::string& path, std::string* password, std::string* error) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0) {
        *error = "the password file must be a plain file of this user with mode 0600";
        return false;
    }
    std::ifstream in(path);
    std::getline(in, *password);
    if (password->empty()) {
        *error = "the password file is empty";
        return false;
    }
    return true;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: kelt-hall --lobby HOST:PORT --fingerprint HEX --account NAME "
                 "--password-file FILE [--register] [--room N] [--table N] [--chair N] "
                 "[--watch] [--bots] [--client PROGRAM] [--client-arg ARG]... "
                 "[--bot-delay-ms N] [--web-root DIR] [--local-game [--restart-client]] "
                 "[--keepalive IDLE,INTERVAL,COUNT]\n");
    return 2;
}
}  // namespace

int RunNetHall(int argc, char** argv) {
    NetHallPlan plan;
    std::string passwordFile;
    const std::string programDir = platform::DirectoryOf(platform::GetOwnProgramPath());
    plan.clientProgram = programDir + "kelt-client";
    plan.botProgram = programDir + "kelt-bot";
    plan.programDir = programDir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool more = i + 1 < argc;
        if (arg == "--lobby" && more) {
            const std::string hostPort = argv[++i];
            const auto colon = hostPort.rfind(':');
            if (colon == std::string::npos) {
                return Usage();
            }
            plan.lobby.host = hostPort.substr(0, colon);
            plan.lobby.port = std::atoi(hostPort.c_str() + colon + 1);
        } else if (arg == "--fingerprint" && more) {
            plan.lobby.fingerprint = argv[++i];
        } else if (arg == "--account" && more) {
            plan.account = argv[++i];
        } else if (arg == "--password-file" && more) {
            passwordFile = argv[++i];
        } else if (arg == "--register") {
            plan.registerFirst = true;
        } else if (arg == "--room" && more) {
            plan.roomId = std::atoi(argv[++i]);
        } else if (arg == "--table" && more) {
            plan.tableNo = std::atoi(argv[++i]);
        } else if (arg == "--chair" && more) {
            plan.chairNo = std::atoi(argv[++i]);
        } else if (arg == "--watch") {
            plan.watch = true;
        } else if (arg == "--bots") {
            plan.fillWithBots = true;
        } else if (arg == "--client" && more) {
            plan.clientProgram = argv[++i];
        } else if (arg == "--client-arg" && more) {
            plan.clientOptions.push_back(argv[++i]);
        } else if (arg == "--local-game") {
            plan.localGame = true;
        } else if (arg == "--restart-client") {
            plan.restartClient = true;
        } else if (arg == "--web-root" && more) {
            plan.webRoot = argv[++i];
        } else if (arg == "--bot-delay-ms" && more) {
            plan.botDelayMs = std::atoi(argv[++i]);
        } else if (arg == "--keepalive" && more) {
            lobby::wire::Keepalive& k = plan.lobby.keepalive;
            if (std::sscanf(argv[++i], "%d,%d,%d", &k.idleSeconds, &k.intervalSeconds, &k.count) !=
                    3 ||
                k.idleSeconds < 1 || k.intervalSeconds < 1 || k.count < 1) {
                return Usage();
            }
        } else {
            return Usage();
        }
    }
    if (plan.lobby.host.empty() || plan.account.empty() || passwordFile.empty()) {
        return Usage();
    }
    std::string error;
    if (!ReadPasswordFile(passwordFile, &plan.password, &error)) {
        std::fprintf(stderr, "kelt-hall: %s\n", error.c_str());
        return 1;
    }
    shell::HallKey key{};
    if (!shell::ReadOrCreateHallKey(platform::GetPlatformIniPath(), key)) {
        std::fprintf(stderr, "kelt-hall: no hall key in %s\n",
                     platform::GetPlatformIniPath().c_str());
        return 1;
    }
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    CNetHall hall(std::move(plan), key);
    if (!hall.Start(&error)) {
        std::fprintf(stderr, "kelt-hall: %s\n", error.c_str());
        return 1;
    }
    return hall.Run(g_stop);
}

}  // namespace kelt::hall
