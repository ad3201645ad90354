// kelt-hall --lobby: the hall without a window, seated through a lobby. The password comes from
// a file that only its owner may read (first line); it is never taken from the command line,
// where every user of the machine could read it.
#include "hall/net_hall_main.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include "hall/net_hall.h"
#include "lobby/wire/invitation.h"
#include "platform/command_line.h"
#include "platform/folders.h"
#include "strategy/computer_player.h"

namespace kelt::hall {

namespace {
// Lives at namespace scope because a signal handler gets no argument but the signal number. Run
// takes it by reference, so a store made by the handler is visible to the running hall.
std::atomic<bool> g_stop{false};
void OnSignal(int) {
    // Nothing but this store happens here: a handler may interrupt the program at any point, where
    // locking, allocating or printing is not allowed.
    g_stop = true;
}

// Fills password and returns true, or returns false with a reason in error. The caller prints that
// reason, so no text goes to stderr from here.
bool ReadPasswordFile(const std::string& path, std::string* password, std::string* error) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link fails S_ISREG even when it points to a good
    // file. The mask 077 covers every group and other bit: 0600 & 077 is 0 and passes, 0640 & 077
    // is 040 and is refused.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid() ||
        (st.st_mode & 077) != 0) {
        *error = "the password file must be a plain file of this user with mode 0600";
        return false;
    }
    std::ifstream in(path);
    // getline drops the newline, so a password file written by an editor works; other trailing
    // characters, such as a space, stay part of the password.
    std::getline(in, *password);
    // Also catches a file that could not be opened: getline then leaves the string as it was, and
    // no option fills it beforehand.
    if (password->empty()) {
        *error = "the password file is empty";
        return false;
    }
    return true;
}

}  // namespace

const char* const kNetHallSynopsis =
    "(--invitation LINK | --lobby HOST:PORT --fingerprint HEX) --account NAME --password-file "
    "FILE [OPTION]...";

// Registers handlers that write into plan and passwordFile when the command line is parsed. They
// keep references and pointers to both, so the two objects must stay alive and in place until
// parsing is over.
void AddNetHallOptions(platform::CCommandLine& commandLine, NetHallPlan& plan,
                       std::string& passwordFile) {
    const std::string programDir = platform::DirectoryOf(platform::GetOwnProgramPath());
    // Defaults go in before any handler can run, so that --client replaces this one.
    plan.clientProgram = platform::SiblingProgram("kelt-client");
    plan.botProgram = platform::SiblingProgram("kelt-bot");
    plan.programDir = programDir;
    lobby::wire::LobbyEndpoint& lobby = plan.lobby;
    commandLine
        .Value(
            "--lobby", "HOST:PORT",
            "the lobby's address; given again, a standby lobby of the platform, tried when "
            "the one before cannot be reached",
            [&lobby](const std::string& hostPort) {
                // An IPv6 address may come without its brackets: the port follows the
                // last colon.
                const auto colon = hostPort.rfind(':');
                // More than one colon without a leading bracket means a bare IPv6 address.
                // "::1:4000" has its first colon at 0 and its last at 3, so it becomes
                // "[::1]:4000"; "host:4000" has a single colon and is passed on unchanged.
                const bool bare6 = hostPort.front() != '[' && colon != std::string::npos &&
                                   hostPort.find(':') != colon;
                const std::string text =
                    bare6 ? "[" + hostPort.substr(0, colon) + "]" + hostPort.substr(colon)
                          : hostPort;
                lobby::wire::LobbyAddress address;
                // Text without a colon is refused before parsing, so the port must be written out.
                if (colon == std::string::npos || !lobby::wire::ParseHostPort(text, 0, &address)) {
                    return false;
                }
                // The first address becomes the main lobby and later ones queue up as standbys in
                // the order given. After an --invitation the host is already set, so a --lobby
                // adds a standby.
                if (lobby.host.empty()) {
                    lobby.host = address.host;
                    lobby.port = address.port;
                } else {
                    lobby.alternates.push_back(std::move(address));
                }
                return true;
            })
        .Value("--fingerprint", "HEX",
               "the SHA-256 fingerprint of the lobby's certificate; one for each --lobby, in "
               "the same order",
               [&lobby](const std::string& hex) {
                   // Each fingerprint goes to the first lobby still without one: with lobbies A
                   // and B, the first belongs to A and the second to B. A standby must therefore
                   // be named before its fingerprint, or there is no slot for it.
                   if (lobby.fingerprint.empty()) {
                       lobby.fingerprint = hex;
                       return true;
                   }
                   for (auto& alternate : lobby.alternates) {
                       if (alternate.fingerprint.empty()) {
                           alternate.fingerprint = hex;
                           return true;
                       }
                   }
                   return false;  // more fingerprints than lobbies
               })
        .Value("--invitation", "LINK",
               "the lobby's address, fingerprint, room and invitation code from a kelt:// link",
               [&plan](const std::string& link) {
                   // The link is parsed completely before the plan is touched, so a bad link
                   // changes nothing.
                   const auto parsed = lobby::wire::ParseInvitation(link);
                   if (!parsed) {
                       return false;
                   }
                   const lobby::wire::Invitation& invitation = *parsed;
                   plan.lobby.host = invitation.host;
                   plan.lobby.port = invitation.port;
                   plan.lobby.fingerprint = invitation.fingerprint;
                   // Replaces the standby list rather than adding to it, so lobbies given before
                   // the link are dropped.
                   plan.lobby.alternates = invitation.alternates;
                   // A link without a positive room number keeps the room set so far. Otherwise
                   // the later of --room and --invitation wins.
                   plan.roomId = invitation.roomId > 0 ? invitation.roomId : plan.roomId;
                   plan.invitationCode = invitation.code;
                   return true;
               })
        .Value("--account", "NAME", "the user's name in the lobby",
               platform::StringInto(&plan.account))
        .Value("--password-file", "FILE",
               "the user's password: the first line of FILE, a file of this user with mode 0600",
               platform::StringInto(&passwordFile))
        .Flag("--register", "make the account first (a taken name then logs in)",
              [&plan] { plan.registerFirst = true; })
        .Value("--room", "N", "the room to sit down in (1 unless given)",
               platform::IntInto(&plan.roomId, 1, 1 << 30))
        .Value("--table", "N", "the table (0 unless given)",
               platform::IntInto(&plan.tableNo, 0, 1 << 30))
        .Value("--chair", "N", "the chair, 0 to 4 (0 unless given)",
               platform::IntInto(&plan.chairNo, 0, 4))
        .Flag("--watch", "watch the chair instead of sitting down", [&plan] { plan.watch = true; })
        .Flag("--bots", "computer players for the empty chairs, run by this hall",
              [&plan] { plan.fillWithBots = true; })
        .Value("--client", "PROGRAM",
               "start PROGRAM for the user in place of kelt-client (kelt-bot plays headless)",
               platform::StringInto(&plan.clientProgram))
        .Value("--client-arg", "ARG", "an argument for the client before its launch line",
               [&plan](const std::string& arg) {
                   plan.clientOptions.push_back(arg);
                   return true;
               })
        .Value("--bot-level", "basic|medium|strong",
               "the level of the computer players it asks for (the lobby's default: medium)",
               [&plan](const std::string& word) {
                   strategy::Level level;
                   if (!strategy::ParseLevel(word, level))
                       return false;
                   // Stores the word LevelWord gives for the parsed level, not the text as typed.
                   plan.botLevel = strategy::LevelWord(level);
                   return true;
               })
        .Value("--bot-delay-ms", "N", "the computer players' pause before each move",
               platform::IntInto(&plan.botDelayMs, 0, 60000))
        .Value("--web-root", "DIR", "serve the local web pages for the clients from DIR",
               platform::StringInto(&plan.webRoot))
        .Flag("--local-game", "kelt-local's hall: its server is started again when it dies",
              [&plan] { plan.localGame = true; })
        .Flag("--restart-client",
              "with --local-game: the client is a computer player started again when it ends",
              [&plan] { plan.restartClient = true; })
        .Value("--keepalive", "IDLE,INTERVAL,COUNT",
               "the lobby connection's TCP keepalive in seconds (10,5,3 unless given)",
               [&plan](const std::string& text) {
                   lobby::wire::Keepalive k;
                   char end = 0;
                   // The extra %c detects trailing text: "10,5,3" converts three items, "10,5,3x"
                   // four and "10,5" two, and only three is accepted.
                   if (std::sscanf(text.c_str(), "%d,%d,%d%c", &k.idleSeconds, &k.intervalSeconds,
                                   &k.count, &end) != 3 ||
                       k.idleSeconds < 1 || k.intervalSeconds < 1 || k.count < 1) {
                       return false;
                   }
                   // Assigned only after the checks, so a refused value leaves the earlier
                   // keepalive in place.
                   plan.lobby.keepalive = k;
                   return true;
               });
}

// Takes its own copy of the plan, adds the password and hands it to the hall. Failed preparation
// returns 1; missing options return whatever Refuse gives.
int RunNetHall(const platform::CCommandLine& commandLine, NetHallPlan plan,
               const std::string& passwordFile) {
    if (plan.lobby.host.empty() || plan.account.empty() || passwordFile.empty()) {
        return commandLine.Refuse(
            "--lobby (or --invitation), --account and --password-file are required");
    }
    // Fingerprints fill from the front, so too few leave the last standbys empty: three --lobby
    // with two --fingerprint stop here at the third.
    for (const auto& alternate : plan.lobby.alternates) {
        if (alternate.fingerprint.empty()) {
            return commandLine.Refuse("every --lobby needs its --fingerprint");
        }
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
    // Without this, writing to a connection or pipe whose other end has closed would kill the
    // hall; ignored, the write fails with an error instead.
    std::signal(SIGPIPE, SIG_IGN);
    // Installed before Start, so a stop requested while the hall is starting is remembered in
    // g_stop for Run.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    // The plan is moved from here on and must not be read again in this function.
    CNetHall hall(std::move(plan), key);
    if (!hall.Start(&error)) {
        std::fprintf(stderr, "kelt-hall: %s\n", error.c_str());
        return 1;
    }
    return hall.Run(g_stop);
}

}  // namespace kelt::hall
