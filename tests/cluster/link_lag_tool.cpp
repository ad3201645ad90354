// kelt-link-lag: plays deals with the real client under Xvfb against a lobby, a server and four
// computer players in network namespaces of its own, over a link shaped as asked (or all on
// one host's loopback), and prints how late the client's UI thread took and handled the
// server's notifications (from the server's send trace and the client's KELT_UI_TRACE) and the
// longest stall of its event loop per deal. Needs root, vde2, nftables, Xvfb and xdotool.
//
//   kelt-link-lag [--loopback] [--delay MS] [--jitter MS] [--loss PCT] [--seconds N]
//                 [--outage SECONDS] [--press X,Y] [--shots DIR] [--raw FILE]
//
// --press clicks the window there as the outage begins (放弃 is at 399,828: a pass that waits
// for its reply through the outage). --on-turn leaves auto-play off and starts the outage only
// once the user's play buttons show, from a third of the play on.
//
// The programs come from KELT_BIN_DIR (default: this program's folder), so that an older
// build can be measured by the same tool.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "lobby_platform.h"
#include "net_namespaces.h"
#include "platform/process.h"

namespace {

using kelt::cluster::CNetNamespaces;
using kelt::lobby::testing::CLobbyPlatform;

struct Options {
    bool loopback = false;
    int delayMs = 75;
    int jitterMs = 20;
    double lossPercent = 1;
    int seconds = 90;
    int outageSeconds = 0;
    std::string shots;
    std::string press;  // "X Y"
    bool onTurn = false;
    std::string raw;  // a file for each notice's taken lag, to pool several runs
};

int Run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const std::string& a : argv) {
        args.push_back(const_cast<char*>(a.c_str()));
    }
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Whether the pixel at x, y of the screen is light (a button, not the cloth).
bool Light(const std::string& display, int x, int y) {
    const std::string out = "/tmp/kelt-link-lag-pixel-" + std::to_string(::getpid());
    Run({"sh", "-c",
         "DISPLAY=" + display + " xwd -root -silent | convert xwd:- -crop 1x1+" +
             std::to_string(x) + "+" + std::to_string(y) +
             " -format '%[fx:int(255*luminance)]' info: > " + out});
    std::ifstream in(out);
    int value = 0;
    in >> value;
    ::unlink(out.c_str());
    return value > 150;
}

double Percentile(std::vector<double> v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const size_t at = std::min(v.size() - 1, static_cast<size_t>(p / 100.0 * v.size()));
    return v[at];
}

void PrintLags(const char* what, const std::vector<double>& lags) {
    std::printf("%s: %zu notices, p50 %.0f ms, p95 %.0f ms, p99 %.0f ms, max %.0f ms\n", what,
                lags.size(), Percentile(lags, 50), Percentile(lags, 95), Percentile(lags, 99),
                lags.empty() ? 0.0 : *std::max_element(lags.begin(), lags.end()));
}

// The server's "n table chair serial us" lines for the client's chair, and the client's "t", "h"
// and "s" lines, matched by serial (the latest send at or before the take).
void Report(const std::string& sendTrace, const std::string& uiTrace, const std::string& raw) {
    std::multimap<int, long long> sent;  // serial -> us
    std::ifstream send(sendTrace);
    for (std::string line; std::getline(send, line);) {
        std::istringstream in(line);
        char kind = 0;
        int table = 0, chair = 0, serial = 0;
        long long us = 0;
        if (in >> kind >> table >> chair >> serial >> us && kind == 'n' && table == 0 &&
            chair == 0) {
            sent.emplace(serial, us);
        }
    }
    const auto sentAt = [&](int serial, long long at) -> long long {
        long long best = -1;
        const auto [from, to] = sent.equal_range(serial);
        for (auto it = from; it != to; ++it) {
            if (it->second <= at && it->second > best) {
                best = it->second;
            }
        }
        return best;
    };
    constexpr int kGameStart = 211040;
    std::vector<double> taken, handled;
    std::vector<double> dealStalls;  // the longest stall of each deal
    double longest = 0;
    bool inDeal = false;
    std::ifstream ui(uiTrace);
    for (std::string line; std::getline(ui, line);) {
        std::istringstream in(line);
        char kind = 0;
        in >> kind;
        if (kind == 's') {
            long long ms = 0, us = 0;
            in >> ms >> us;
            longest = std::max(longest, static_cast<double>(ms));
            continue;
        }
        int serial = 0, request = 0;
        long long us = 0;
        if (!(in >> serial >> request >> us)) {
            continue;
        }
        const long long at = sentAt(serial, us);
        if (at >= 0) {
            (kind == 't' ? taken : handled).push_back(static_cast<double>(us - at) / 1000.0);
        }
        if (kind == 'h' && request == kGameStart) {
            if (inDeal) {
                dealStalls.push_back(longest);
            }
            inDeal = true;
            longest = 0;
        }
    }
    if (inDeal) {
        dealStalls.push_back(longest);
    }
    if (!raw.empty()) {
        std::ofstream out(raw, std::ios::app);
        for (double lag : taken) {
            out << lag << '\n';
        }
    }
    PrintLags("taken by the UI thread", taken);
    PrintLags("handled (after the table's pauses)", handled);
    std::printf("longest event-loop stall per deal (ms):");
    for (double s : dealStalls) {
        std::printf(" %.0f", s);
    }
    std::printf("\n");
}

void Shot(const Options& o, const std::string& display, const std::string& name) {
    if (!o.shots.empty()) {
        Run({"sh", "-c",
             "DISPLAY=" + display + " xwd -root -silent | convert xwd:- " + o.shots + "/" + name +
                 ".png"});
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
        if (a == "--loopback") {
            o.loopback = true;
        } else if (a == "--delay") {
            o.delayMs = std::atoi(next().c_str());
        } else if (a == "--jitter") {
            o.jitterMs = std::atoi(next().c_str());
        } else if (a == "--loss") {
            o.lossPercent = std::atof(next().c_str());
        } else if (a == "--seconds") {
            o.seconds = std::atoi(next().c_str());
        } else if (a == "--outage") {
            o.outageSeconds = std::atoi(next().c_str());
        } else if (a == "--press") {
            o.press = next();
            std::replace(o.press.begin(), o.press.end(), ',', ' ');
        } else if (a == "--raw") {
            o.raw = next();
        } else if (a == "--on-turn") {
            o.onTurn = true;
        } else if (a == "--shots") {
            o.shots = next();
        } else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (const std::string why = CNetNamespaces::Missing(); !why.empty()) {
        std::fprintf(stderr, "kelt-link-lag: %s\n", why.c_str());
        return 2;
    }
    if (std::getenv("KELT_BIN_DIR") == nullptr) {
        char exe[4096] = {};
        const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
        std::string dir(exe, n > 0 ? static_cast<size_t>(n) : 0);
        dir = dir.substr(0, dir.rfind('/'));
        ::setenv("KELT_BIN_DIR", dir.c_str(), 1);
    }
    CNetNamespaces net;
    std::string error;
    if (!net.Create({"room", "players"}, &error)) {
        std::fprintf(stderr, "kelt-link-lag: %s\n", error.c_str());
        return 1;
    }
    if (!o.loopback && !net.Shape("players", {o.delayMs, o.jitterMs, o.lossPercent}, &error)) {
        std::fprintf(stderr, "kelt-link-lag: %s\n", error.c_str());
        return 1;
    }
    // An X server of its own; its socket is a file, reachable from every namespace.
    int fds[2];
    if (::pipe(fds) != 0) {
        return 1;
    }
    const pid_t xvfb = ::fork();
    if (xvfb == 0) {
        ::close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
                 "-nolisten", "tcp", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    char number[16] = {};
    const ssize_t got = ::read(fds[0], number, sizeof number - 1);
    ::close(fds[0]);
    if (got <= 0) {
        std::fprintf(stderr, "kelt-link-lag: Xvfb did not start\n");
        return 1;
    }
    const std::string display = ":" + std::string(number, std::strcspn(number, "\n"));

    const std::string server = o.loopback ? "players" : "room";
    CLobbyPlatform platform;
    platform.PlaceLobby({net.Exec(server), net.Address(server)});
    platform.PlaceServer(1, {net.Exec(server), net.Address(server)});
    platform.PlaceHalls({net.Exec("players"), net.Address("players")});
    const std::string sendTrace = platform.Dir() + "send.trace";
    const std::string uiTrace = platform.Dir() + "ui.trace";
    ::setenv("DISPLAY", display.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    ::setenv("KELT_UI_TRACE", uiTrace.c_str(), 1);
    if (!platform.StartLobby(&error) ||
        !platform.StartServer({1, "测试房间", 1, {{"SendTrace", sendTrace}}}, &error)) {
        std::fprintf(stderr, "kelt-link-lag: %s\n", error.c_str());
        ::kill(xvfb, SIGTERM);
        return 1;
    }
    platform.StartHall("player", {"--table", "0", "--chair", "0", "--bots", "--client",
                                  CLobbyPlatform::BinDir() + "kelt-client"});
    // Start each deal and let auto-play move for the user; the clicks fall on the start and
    // auto-play buttons of a 1280 x 1024 window and on nothing else.
    const auto start = std::chrono::steady_clock::now();
    const auto elapsed = [&] {
        return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() -
                                                                start)
            .count();
    };
    bool outageDone = o.outageSeconds == 0;
    while (elapsed() < o.seconds) {
        Run({"sh", "-c",
             "DISPLAY=" + display + " xdotool mousemove 457 828 click 1" +
                 (o.onTurn ? std::string() : " mousemove 37 1007 click 1")});
        std::this_thread::sleep_for(std::chrono::milliseconds(o.onTurn ? 200 : 1000));
        const bool due = o.onTurn ? elapsed() >= o.seconds / 3 && Light(display, 399, 828)
                                  : elapsed() >= o.seconds / 2;
        if (!outageDone && due) {
            outageDone = true;
            std::printf("outage of %d s from %lld s\n", o.outageSeconds,
                        static_cast<long long>(elapsed()));
            net.SetLoss("players", 100, &error);
            if (!o.press.empty()) {
                Run({"sh", "-c",
                     "DISPLAY=" + display + " xdotool mousemove " + o.press + " click 1"});
            }
            for (int s = 1; s <= o.outageSeconds; ++s) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                if (s == 1 || s == 3 || s == o.outageSeconds) {
                    Shot(o, display, "outage-" + std::to_string(s));
                }
            }
            net.SetLoss("players", o.loopback ? 0 : o.lossPercent, &error);
            std::this_thread::sleep_for(std::chrono::seconds(2));
            Shot(o, display, "after-outage");
        }
    }
    Shot(o, display, "end");
    std::printf("%s, %d s of play\n",
                o.loopback
                    ? "loopback"
                    : ("link " + std::to_string(o.delayMs) + "±" + std::to_string(o.jitterMs) +
                       " ms each way, " + std::to_string(o.lossPercent) + "% loss")
                          .c_str(),
                o.seconds);
    Report(sendTrace, uiTrace, o.raw);
    ::kill(xvfb, SIGTERM);
    ::waitpid(xvfb, nullptr, 0);
    return 0;
}
