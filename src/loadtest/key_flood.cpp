#include "loadtest/key_flood.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "loadtest/seat_issuer.h"
#include "net/nxl_codec.h"
#include "net/peer_entry.h"
#include "platform/loopback.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/unique_fd.h"
#include "protocol/codes.h"
#include "protocol/records/requests.h"

namespace kelt::loadtest {

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kTables = 200;
constexpr int32_t kUserBase = 500000;

// The process's CPU time (user + system) in ms, from /proc.
double CpuMs(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    const std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = stat.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    unsigned long long utime = 0;
    unsigned long long stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) {
            utime = std::stoull(field);
        } else if (i == 15) {
            stime = std::stoull(field);
        }
    }
    return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// A blocking loopback connection from a given source address of 127/8.
platform::CUniqueFd Connect(int port, const char* from) {
    platform::CUniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &source.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const int one = 1;
    ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval limit{5, 0};
    ::setsockopt(fd.Get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&source), sizeof source) != 0 ||
        ::connect(fd.Get(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        return {};
    }
    return fd;
}

bool SendAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) {
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

net::CNxlBuffer Greeting() {
    net::CNxlBuffer greeting;
    net::BuildGreeting(reinterpret_cast<const uint8_t*>(net::kNxlGreetingText),
                       net::kNxlGreetingLength, greeting);
    return greeting;
}

// Waits until the server closes the connection (or the time limit of the socket passes).
void WaitClosed(int fd) {
    uint8_t buffer[4096];
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
}

// One request and its reply's code; 0 when none came.
int32_t Ask(int fd, net::PeerEntry& peer, const net::CNxlCodec& codec, int32_t id,
            std::vector<uint8_t> data) {
    net::MessageRecord record;
    record.header.SetRequestId(id);
    record.data = std::move(data);
    net::CNxlBuffer frames;
    if (!peer.BuildMessageFrames(record, codec, true, true, frames) ||
        !SendAll(fd, frames.Data(), frames.Size())) {
        return 0;
    }
    uint8_t buffer[8192];
    for (;;) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            return 0;
        }
        net::CNxlDeliveries deliveries;
        if (!peer.Receive(buffer, static_cast<size_t>(n), codec, deliveries)) {
            return 0;
        }
        for (const net::NxlDelivery& d : deliveries) {
            if (d.isReply) {
                peer.SetExpectedReply(0);
                return d.record.RequestId();
            }
        }
    }
}

// A real player's way in, timed: connect, greeting, version check, enter.
double EnterMs(int port, const SeatOrder& seat, const net::CNxlCodec& codec) {
    const auto start = Clock::now();
    const platform::CUniqueFd fd = Connect(port, "127.0.0.1");
    if (!fd) {
        return -1;
    }
    const net::CNxlBuffer greeting = Greeting();
    net::PeerEntry peer;
    protocol::EnterRecord enter;
    enter.userId = seat.userId;
    enter.gameId = 21;
    enter.roomId = 1;
    enter.tableNo = seat.tableNo;
    enter.chairNo = seat.chairNo;
    enter.machineId = "keyflood";
    if (!SendAll(fd.Get(), greeting.Data(), greeting.Size()) ||
        Ask(fd.Get(), peer, codec, protocol::GR_CHECK_VERSION, {}) != protocol::GE_OK ||
        Ask(fd.Get(), peer, codec, protocol::GR_ENTER_GAME, enter.Encode()) !=
            protocol::GE_ENTER_OK) {
        return -1;
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double Median(std::vector<double> v) {
    if (v.empty()) {
        return -1;
    }
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// `count` connections from 127.0.0.2 and up, `threads` at a time; each sends the greeting and,
// unless bare, one version check under a key of its own, and waits for the server to close it.
double Flood(int port, int count, int threads, bool bare, pid_t server, int* done) {
    std::atomic<int> next{0};
    std::atomic<int> finished{0};
    const double before = CpuMs(server);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            const std::string from = "127.0.0." + std::to_string(2 + t);
            const net::CNxlBuffer greeting = Greeting();
            while (next.fetch_add(1) < count) {
                std::vector<uint8_t> key(16);
                const std::string secret = CSeatIssuer::NewSecret();
                std::copy(secret.begin(), secret.end(), key.begin());
                const net::CNxlCodec codec(key, 128, net::NXL_CIPHER_AES, 0);
                const platform::CUniqueFd fd = Connect(port, from.c_str());
                if (!fd || !SendAll(fd.Get(), greeting.Data(), greeting.Size())) {
                    continue;
                }
                if (!bare) {
                    net::PeerEntry peer;
                    net::MessageRecord record;
                    record.header.SetRequestId(protocol::GR_CHECK_VERSION);
                    net::CNxlBuffer frames;
                    if (!peer.BuildMessageFrames(record, codec, true, true, frames) ||
                        !SendAll(fd.Get(), frames.Data(), frames.Size())) {
                        continue;
                    }
                } else {
                    ::shutdown(fd.Get(), SHUT_WR);  // nothing more comes: the server closes
                }
                WaitClosed(fd.Get());
                finished.fetch_add(1);
            }
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    *done = finished.load();
    return CpuMs(server) - before;
}

}  // namespace

// The flooded room's settings: one key for all of it, no admin socket.
void WriteFloodSettings(const std::string& dir, const std::string& settings, int port) {
    std::string cipher;
    for (const char c : CSeatIssuer::NewSecret()) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
        cipher += hex;
    }
    using platform::WritePrivateProfileString;
    WritePrivateProfileString("SERVER", "Database", dir + "users.db", settings);
    ::chmod(settings.c_str(), 0600);
    WritePrivateProfileString("SERVER", "CipherKey", cipher, settings);
    WritePrivateProfileString("SERVER", "Tables", std::to_string(kTables), settings);
    WritePrivateProfileString("SERVER", "Port", std::to_string(port), settings);
    WritePrivateProfileString("SERVER", "AdminSocket", "none", settings);
}

// The room's seats: players at every chair, the rest watchers.
std::vector<SeatOrder> RoomSeats(int tickets) {
    std::vector<SeatOrder> seats;
    for (int i = 0; i < tickets; ++i) {
        SeatOrder s;
        s.userId = kUserBase + i;
        s.name = "seat" + std::to_string(i);
        s.tableNo = (i / 5) % kTables;
        s.chairNo = i % 5;
        s.watcher = i >= kTables * 5;
        s.secret = CSeatIssuer::NewSecret();
        seats.push_back(std::move(s));
    }
    return seats;
}

void StopServer(platform::CProcess& server) {
    server.Kill();
    server.Wait(2000);
}

// A real player entering again and again while the flood runs, until Stop.
class CEntersDuringFlood {
public:
    CEntersDuringFlood(int port, const SeatOrder& player, const net::CNxlCodec& codec)
        : thread_([this, port, &player, &codec] {
              while (flooding_.load()) {
                  const double ms = EnterMs(port, player, codec);
                  if (ms < 0) {
                      ++failed_;
                  } else {
                      times_.push_back(ms);
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    void Stop() {
        flooding_ = false;
        thread_.join();
    }
    const std::vector<double>& Times() const { return times_; }
    int Failed() const { return failed_; }

private:
    std::atomic<bool> flooding_{true};
    std::vector<double> times_;
    int failed_ = 0;
    std::thread thread_;  // last: it starts once the rest is there
};

struct FloodReport {
    double placeS = 0;
    int bareDone = 0;
    double bareCpu = 0;
    int bogusDone = 0;
    double bogusCpu = 0;
    double floodS = 0;
    std::vector<double> idle;
    std::vector<double> during;
    int failedEnters = 0;
};

// Prints the figures; true when every message went out and the player got in.
bool PrintFloodReport(const KeyFloodOptions& o, const FloodReport& r) {
    const double placeS = r.placeS;
    const int bareDone = r.bareDone;
    const int bogusDone = r.bogusDone;
    const double floodS = r.floodS;
    const std::vector<double>& idle = r.idle;
    const std::vector<double>& during = r.during;
    const int failedEnters = r.failedEnters;
    const double perBare = bareDone > 0 ? r.bareCpu / bareDone : -1;
    const double perBogus = bogusDone > 0 ? r.bogusCpu / bogusDone : -1;
    std::printf("tickets: %d\n", o.tickets);
    std::printf("tickets_placed_s: %.1f\n", placeS);
    std::printf("bogus_messages: %d\n", bogusDone);
    std::printf("flood_s: %.2f\n", floodS);
    std::printf("server_cpu_ms_per_bare_connection: %.4f\n", perBare);
    std::printf("server_cpu_ms_per_bogus_message: %.4f\n", perBogus);
    std::printf("bogus_vs_bare: %.2f\n", perBare > 0 ? perBogus / perBare : -1);
    std::printf("enter_ms_median_idle: %.2f\n", Median(idle));
    std::printf("enter_ms_median_flood: %.2f\n", Median(during));
    std::printf("enters_during_flood: %zu\n", during.size());
    std::printf("enters_failed_during_flood: %d\n", failedEnters);
    std::printf("enter_flood_vs_idle: %.2f\n",
                Median(idle) > 0 ? Median(during) / Median(idle) : -1);
    const bool ok =
        bogusDone == o.messages && bareDone == o.messages && !during.empty() && Median(idle) > 0;
    return ok;
}

int RunKeyFlood(const KeyFloodOptions& o) {
    char tmpl[] = "/tmp/kelt-keyflood-XXXXXX";
    if (!::mkdtemp(tmpl)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = std::string(tmpl) + "/";
    struct Cleanup {
        std::string dir;
        ~Cleanup() { std::filesystem::remove_all(dir); }
    } cleanup{dir};
    const std::string settings = dir + "server.ini";
    const int port = platform::FreeLoopbackPort();
    WriteFloodSettings(dir, settings, port);
    CSeatIssuer issuer;
    if (const platform::Status started = issuer.Start(dir); !started) {
        std::fprintf(stderr, "kelt-loadtest: %s\n", started.Reason().c_str());
        return 1;
    }
    std::string error;
    issuer.WriteServerSettings(settings);
    platform::CProcess server;
    platform::ProcessOptions quiet;
    quiet.quietOutput = std::getenv("KELT_FLOOD_VERBOSE") == nullptr;
    if (!server.Start(o.serverProgram, {"--settings", settings}, quiet, &error) ||
        !platform::WaitForLoopbackPort(port, 10000) || !issuer.WaitForServer(10000)) {
        std::fprintf(stderr, "kelt-loadtest: the server did not come up\n");
        StopServer(server);
        return 1;
    }
    const std::vector<SeatOrder> seats = RoomSeats(o.tickets);
    FloodReport report;
    const auto placing = Clock::now();
    if (!issuer.PlaceAll(seats, 120000)) {
        std::fprintf(stderr, "kelt-loadtest: the server did not take the seats\n");
        StopServer(server);
        return 1;
    }
    report.placeS = std::chrono::duration<double>(Clock::now() - placing).count();
    const SeatOrder& player = seats.front();
    const std::vector<uint8_t> playerKey(player.secret.begin(), player.secret.end());
    const net::CNxlCodec playerCodec(playerKey, 128, net::NXL_CIPHER_AES, 0);

    for (int i = 0; i < 30; ++i) {
        report.idle.push_back(EnterMs(port, player, playerCodec));
    }
    report.bareCpu = Flood(port, o.messages, o.flooders, true, server.Pid(), &report.bareDone);

    CEntersDuringFlood enters(port, player, playerCodec);
    const auto floodStart = Clock::now();
    report.bogusCpu = Flood(port, o.messages, o.flooders, false, server.Pid(), &report.bogusDone);
    report.floodS = std::chrono::duration<double>(Clock::now() - floodStart).count();
    enters.Stop();
    report.during = enters.Times();
    report.failedEnters = enters.Failed();
    server.Kill();
    server.Wait(5000);
    issuer.Stop();
    return PrintFloodReport(o, report) ? 0 : 1;
}

}  // namespace kelt::loadtest
