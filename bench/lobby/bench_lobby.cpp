// kelt-bench-lobby [--halls N] [--rooms R]: a real kelt-lobby process with N logged-in halls
// on loopback. The bench plays the game servers itself (R rooms of up to 500 tables that
// take every ticket at once), so that the figures are the lobby's: the time from a hall's
// sit request to the roster that shows it seated, and the lobby's resident memory.
// Accounts use libsodium's cheapest hash cost: log-in cost is not what is measured here.
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <asio.hpp>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"
#include "lobby/wire/tls.h"
#include "lobby/wire/wire_connection.h"
#include "platform/loopback.h"
#include "platform/process.h"
#include "platform/profile.h"

namespace {

using kelt::lobby::wire::CWireConnection;
using kelt::lobby::wire::Envelope;
using Clock = std::chrono::steady_clock;
using kelt::bench::RaiseDescriptorLimit;
using kelt::bench::RssKb;

constexpr const char* kSecret = "62656e63682d7365637265742d6f662d6c6f626279";

struct Hall {
    // Stays null when the TCP connect fails, so it must be checked before the closing loop uses
    // it.
    std::shared_ptr<CWireConnection> conn;
    int32_t userId = 0;
    bool ready = false;
    bool loggedIn = false;
    bool seated = false;
    // Set by a refused connect, a reply with a non-zero code or a closed connection. The log-in
    // wait counts such a hall as settled, and the sit-down loop passes over it.
    bool failed = false;
    Clock::time_point sitSent{};
    // Holds a measurement only once seated is true; until then the zero means nothing and must
    // stay out of the percentiles.
    double sitMs = 0;
};

}  // namespace

int main(int argc, char** argv) {
    int halls = 10000;
    int rooms = 4;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--halls") {
            halls = std::atoi(argv[i + 1]);
        } else if (arg == "--rooms") {
            rooms = std::atoi(argv[i + 1]);
        }
    }
    const int tablesPerRoom = std::min(500, (halls + 5 * rooms - 1) / (5 * rooms));
    RaiseDescriptorLimit();
    std::signal(SIGPIPE, SIG_IGN);

    char tmpl[] = "/tmp/kelt-bench-lobby-XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) {
        return 1;
    }
    const std::string dir = std::string(tmpl) + "/";
    const std::string settings = dir + "lobby.ini";
    std::ofstream(settings).close();
    ::chmod(settings.c_str(), 0600);
    const int port = kelt::platform::FreeLoopbackPort();
    using kelt::platform::WritePrivateProfileString;
    WritePrivateProfileString("LOBBY", "Port", std::to_string(port), settings);
    WritePrivateProfileString("LOBBY", "ServerSecret", kSecret, settings);
    WritePrivateProfileString("LOBBY", "PwOpsLimit", "1", settings);
    WritePrivateProfileString("LOBBY", "PwMemLimit", "8192", settings);
    WritePrivateProfileString("LOBBY", "LoginSeconds", "600", settings);
    WritePrivateProfileString("LOBBY", "MaxConnections", std::to_string(halls + rooms + 100),
                              settings);
    // Every hall comes from the one loopback address: the per-address limits would hold the
    // run at the first 20 registrations.
    WritePrivateProfileString("LOBBY", "MaxConnectionsPerPrefix",
                              std::to_string(halls + rooms + 100), settings);
    WritePrivateProfileString("LOBBY", "RegistrationsPerHour", std::to_string(halls), settings);
    WritePrivateProfileString("LOBBY", "HashQueuePerPrefix", "256", settings);
    const char* bin = std::getenv("KELT_BIN_DIR");
    const std::string program = (bin ? std::string(bin) + "/" : std::string("./")) + "kelt-lobby";
    kelt::platform::CProcess lobby;
    kelt::platform::ProcessOptions po;
    po.quietOutput = true;
    std::string error;
    if (!lobby.Start(program, {"--settings", settings}, po, &error) ||
        !kelt::platform::WaitForLoopbackPort(port, 10000)) {
        std::fprintf(stderr, "kelt-bench-lobby: the lobby did not start: %s\n", error.c_str());
        return 1;
    }
    const auto fingerprint = kelt::lobby::wire::CertificateFingerprint(dir + "lobby-cert.pem");
    if (!fingerprint) {
        std::fprintf(stderr, "kelt-bench-lobby: %s\n", fingerprint.Reason().c_str());
        return 1;
    }
    const std::string pin = *fingerprint;
    asio::io_context io(1);
    asio::ssl::context tls(asio::ssl::context::tls_client);
    kelt::lobby::wire::MakePinnedClientContext(tls, pin, nullptr);
    const asio::ip::tcp::endpoint at(asio::ip::make_address("127.0.0.1"),
                                     static_cast<uint16_t>(port));

    // The servers: each announces its room and takes every ticket at once.
    std::vector<std::shared_ptr<CWireConnection>> servers;
    for (int r = 0; r < rooms; ++r) {
        asio::ip::tcp::socket socket(io);
        socket.connect(at);
        auto conn = std::make_shared<CWireConnection>(std::move(socket), tls);
        CWireConnection::Handlers h;
        std::weak_ptr<CWireConnection> weak = conn;
        h.onReady = [weak, r, tablesPerRoom] {
            Envelope e;
            auto* hello = e.mutable_server_hello();
            std::string secret;
            const std::string hex = kSecret;
            for (size_t i = 0; i < hex.size(); i += 2) {
                secret.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
            }
            hello->set_secret(secret);
            hello->set_room_id(r + 1);
            hello->set_room_name("bench");
            hello->set_host("127.0.0.1");
            hello->set_port(21204);
            hello->set_tables(tablesPerRoom);
            weak.lock()->Send(e);
        };
        h.onMessage = [weak](Envelope&& e) {
            if (e.has_place_ticket()) {
                Envelope answer;
                answer.set_request_id(e.request_id());
                answer.mutable_standing()->mutable_user()->set_user_id(e.place_ticket().user_id());
                weak.lock()->Send(answer);
            }
        };
        conn->Start(asio::ssl::stream_base::client, std::move(h));
        servers.push_back(conn);
    }

    for (int i = 0; i < 50; ++i) {
        io.run_for(std::chrono::milliseconds(10));
    }
    const long rssBeforeHalls = RssKb(lobby.Pid());  // the rooms announced, no hall yet

    // The halls connect and register in waves, so that handshakes do not pile up.
    std::vector<Hall> hall(static_cast<size_t>(halls));
    int loggedIn = 0;
    int seated = 0;
    const auto start = Clock::now();
    const int wave = 200;
    for (int first = 0; first < halls; first += wave) {
        const int last = std::min(halls, first + wave);
        for (int i = first; i < last; ++i) {
            Hall& h = hall[static_cast<size_t>(i)];
            asio::ip::tcp::socket socket(io);
            asio::error_code ec;
            socket.connect(at, ec);
            if (ec) {
                h.failed = true;
                continue;
            }
            h.conn = std::make_shared<CWireConnection>(std::move(socket), tls);
            CWireConnection::Handlers handlers;
            handlers.onReady = [&h, i] {
                Envelope e;
                e.set_request_id(1);
                e.mutable_register_()->set_name("bench" + std::to_string(i));
                e.mutable_register_()->set_password("bench-password");
                h.conn->Send(e);
            };
            handlers.onMessage = [&h, &loggedIn, &seated](Envelope&& e) {
                if (e.has_session() && !h.loggedIn) {
                    h.loggedIn = true;
                    h.userId = e.session().user_id();
                    ++loggedIn;
                } else if (e.has_table_roster() && !h.seated) {
                    for (const auto& s : e.table_roster().seats()) {
                        if (s.user_id() == h.userId) {
                            h.seated = true;
                            h.sitMs =
                                std::chrono::duration<double, std::milli>(Clock::now() - h.sitSent)
                                    .count();
                            ++seated;
                        }
                    }
                } else if (e.has_reply() && e.reply().code() != 0) {
                    h.failed = true;
                }
            };
            handlers.onClosed = [&h](const std::string&) { h.failed = true; };
            h.conn->Start(asio::ssl::stream_base::client, std::move(handlers));
        }
        const auto waveEnd = Clock::now() + std::chrono::seconds(30);
        auto done = [&] {
            for (int i = first; i < last; ++i) {
                const Hall& h = hall[static_cast<size_t>(i)];
                if (!h.loggedIn && !h.failed) {
                    return false;
                }
            }
            return true;
        };
        while (!done() && Clock::now() < waveEnd) {
            io.run_for(std::chrono::milliseconds(5));
        }
    }
    const double loginSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    for (int i = 0; i < 50; ++i) {
        io.run_for(std::chrono::milliseconds(10));
    }
    const long rssLoggedIn = RssKb(lobby.Pid());

    // Sit-down: every hall takes its own chair, paced at a steady rate.
    const int perSecond = 2000;
    const auto sitStart = Clock::now();
    int sent = 0;
    while (sent < halls ||
           (seated < loggedIn && Clock::now() - sitStart < std::chrono::seconds(60))) {
        const double elapsed = std::chrono::duration<double>(Clock::now() - sitStart).count();
        const int due = std::min(halls, static_cast<int>(elapsed * perSecond) + 1);
        for (; sent < due; ++sent) {
            Hall& h = hall[static_cast<size_t>(sent)];
            if (!h.loggedIn || h.failed) {
                continue;
            }
            const int seat = sent;
            Envelope e;
            e.set_request_id(2);
            e.mutable_sit()->set_room_id(seat / (5 * tablesPerRoom) + 1);
            e.mutable_sit()->set_table_no((seat / 5) % tablesPerRoom);
            e.mutable_sit()->set_chair_no(seat % 5);
            h.sitSent = Clock::now();
            h.conn->Send(e);
        }
        io.run_for(std::chrono::milliseconds(1));
        if (sent >= halls && seated >= loggedIn) {
            break;
        }
    }
    const long rssSeated = RssKb(lobby.Pid());
    std::vector<double> times;
    for (const Hall& h : hall) {
        if (h.seated) {
            times.push_back(h.sitMs);
        }
    }
    std::sort(times.begin(), times.end());
    const auto pct = [&](double p) {
        return times.empty()
                   ? -1.0
                   : times[std::min(times.size() - 1,
                                    static_cast<size_t>(p * static_cast<double>(times.size())))];
    };
    std::printf("lobby_halls_requested: %d\n", halls);
    std::printf("lobby_halls_logged_in: %d\n", loggedIn);
    std::printf("lobby_login_seconds: %.1f\n", loginSeconds);
    std::printf("lobby_halls_seated: %d\n", seated);
    std::printf("lobby_sit_rate_per_second: %d\n", perSecond);
    std::printf("lobby_sit_p50_ms: %.2f\n", pct(0.50));
    std::printf("lobby_sit_p99_ms: %.2f\n", pct(0.99));
    std::printf("lobby_sit_max_ms: %.2f\n", times.empty() ? -1.0 : times.back());
    std::printf("lobby_rss_logged_in_mb: %.1f\n", static_cast<double>(rssLoggedIn) / 1024.0);
    std::printf("lobby_rss_seated_mb: %.1f\n", static_cast<double>(rssSeated) / 1024.0);
    std::printf("lobby_rss_before_halls_mb: %.1f\n", static_cast<double>(rssBeforeHalls) / 1024.0);
    if (loggedIn > 0) {
        // What each hall adds to the lobby: its connection, TLS state, session and seat.
        std::printf("lobby_rss_kb_per_hall_logged_in: %.1f\n",
                    static_cast<double>(rssLoggedIn - rssBeforeHalls) / loggedIn);
        std::printf("lobby_rss_kb_per_hall_seated: %.1f\n",
                    static_cast<double>(rssSeated - rssBeforeHalls) / loggedIn);
    }
    std::fflush(stdout);
    for (Hall& h : hall) {
        if (h.conn) {
            h.conn->Close("bench ends", true);
        }
    }
    for (auto& s : servers) {
        s->Close("bench ends", true);
    }
    lobby.Kill(SIGTERM);
    lobby.Wait(5000);
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
    return loggedIn == halls && seated == halls ? 0 : 1;
}
