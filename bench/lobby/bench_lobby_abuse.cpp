// kelt-bench-lobby-abuse [--baseline BIN_DIR] [--only SCENARIO] [--owner-seconds N]
//                        [--rss-wait-seconds N] [--restart-halls N] [--restart-real-hash 0|1]
//                        [--restart-processes N] [--baseline-groups LIST]
//                        [--lobby-setting KEY=VALUE]...
// Hostile clients (TLS and the lobby's messages) against a real kelt-lobby on loopback, from
// many address prefixes (127.a.b.1 addresses). Each scenario starts a fresh lobby from
// KELT_BIN_DIR and, with --baseline, the same scenario against the lobby in BIN_DIR, and
// prints "name: value" lines for both and their ratio. --baseline-groups gives the restart's
// halls of the baseline run the key exchange groups halls of that version offered (the host's
// OpenSSL defaults; this machine's put P-384 first).
#include <openssl/ssl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_process.h"
#include "lobby/wire/tls.h"
#include "lobby/wire/wire_connection.h"
#include "platform/loopback.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/unique_fd.h"

namespace {

using kelt::lobby::wire::CWireConnection;
using kelt::lobby::wire::Envelope;
using Clock = std::chrono::steady_clock;
using kelt::bench::RaiseDescriptorLimit;
using kelt::bench::RssKb;
using Settings = std::map<std::string, std::string>;

constexpr const char* kSecret = "62656e63682d7365637265742d6f662d6c6f626279";
constexpr int kWrongPassword = 3;
constexpr int kTooMany = 7;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Address n of its own /24 on loopback.
std::string Source(int n) {
    return "127." + std::to_string(1 + n / 250 % 250) + "." + std::to_string(n % 250) + ".1";
}

// One lobby process in a folder of its own.
class Lobby {
public:
    Lobby(const std::string& binDir, const Settings& settings) {
        char tmpl[] = "/tmp/kelt-bench-abuse-XXXXXX";
        if (::mkdtemp(tmpl) == nullptr) {
            return;
        }
        dir_ = std::string(tmpl) + "/";
        const std::string ini = dir_ + "lobby.ini";
        std::ofstream(ini).close();
        ::chmod(ini.c_str(), 0600);
        port_ = kelt::platform::FreeLoopbackPort();
        using kelt::platform::WritePrivateProfileString;
        WritePrivateProfileString("LOBBY", "Port", std::to_string(port_), ini);
        WritePrivateProfileString("LOBBY", "ServerSecret", kSecret, ini);
        WritePrivateProfileString("LOBBY", "MaxConnections", "60000", ini);
        for (const auto& [k, v] : settings) {
            WritePrivateProfileString("LOBBY", k, v, ini);
        }
        for (const auto& [k, v] : Always()) {
            WritePrivateProfileString("LOBBY", k, v, ini);
        }
        ini_ = ini;
        binDir_ = binDir;
    }
    bool Start() {
        kelt::platform::ProcessOptions po;
        po.outputFile = dir_ + "lobby.log";
        std::string error;
        if (!process_.Start(binDir_ + "/kelt-lobby", {"--settings", ini_}, po, &error) ||
            !kelt::platform::WaitForLoopbackPort(port_, 15000)) {
            std::fprintf(stderr, "the lobby did not start: %s\n", error.c_str());
            return false;
        }
        const auto pin = kelt::lobby::wire::CertificateFingerprint(dir_ + "lobby-cert.pem");
        if (!pin) {
            std::fprintf(stderr, "the lobby's certificate: %s\n", pin.Reason().c_str());
            return false;
        }
        pin_ = *pin;
        return true;
    }
    void Stop() {
        if (process_.IsStarted() && process_.IsRunning()) {
            process_.Kill(SIGTERM);
            process_.Wait(10000);
        }
    }
    ~Lobby() {
        Stop();
        std::filesystem::copy_file(dir_ + "lobby.log", "/tmp/i29-lobby-debug.log",
                                   std::filesystem::copy_options::overwrite_existing);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    int Port() const { return port_; }
    int Pid() { return process_.Pid(); }
    // Settings of every lobby of the run (--lobby-setting), over the scenario's own.
    static Settings& Always() {
        static Settings always;
        return always;
    }
    const std::string& Pin() const { return pin_; }

private:
    std::string dir_, ini_, binDir_, pin_;
    int port_ = 0;
    kelt::platform::CProcess process_;
};

// Many client connections on one io_context.
class Clients {
public:
    // groups: the key exchange groups to offer in place of the dialer's (halls of another
    // version, say).
    explicit Clients(const Lobby& lobby, const std::string& groups = "") : port_(lobby.Port()) {
        kelt::lobby::wire::MakePinnedClientContext(tls_, lobby.Pin(), nullptr);
        if (!groups.empty()) {
            SSL_CTX_set1_groups_list(tls_.native_handle(), groups.c_str());
        }
    }
    struct Client {
        std::shared_ptr<CWireConnection> conn;
        bool ready = false;
        bool closed = false;
        std::string why;  // of the close
        std::vector<Envelope> inbox;
    };
    // A connection from the source address, offering an earlier TLS session when given;
    // onReady once TLS is up.
    std::shared_ptr<Client> Dial(const std::string& source,
                                 const kelt::lobby::wire::TlsSession& session = nullptr) {
        auto c = std::make_shared<Client>();
        asio::ip::tcp::socket socket(io_);
        asio::error_code ec;
        socket.open(asio::ip::tcp::v4(), ec);
        socket.bind({asio::ip::make_address(source), 0}, ec);
        socket.connect({asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(port_)}, ec);
        if (ec) {
            c->closed = true;
            return c;
        }
        c->conn = std::make_shared<CWireConnection>(std::move(socket), tls_);
        c->conn->OfferSession(session);
        CWireConnection::Handlers h;
        std::weak_ptr<Client> weak = c;
        h.onReady = [weak] {
            if (auto p = weak.lock()) {
                p->ready = true;
            }
        };
        h.onMessage = [weak](Envelope&& e) {
            if (auto p = weak.lock()) {
                p->inbox.push_back(std::move(e));
            }
        };
        h.onClosed = [weak](const std::string& why) {
            if (auto p = weak.lock()) {
                p->closed = true;
                p->why = why;
            }
        };
        c->conn->Start(asio::ssl::stream_base::client, std::move(h));
        return c;
    }
    bool RunUntil(const std::function<bool()>& done, double seconds) {
        const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                            std::chrono::duration<double>(seconds));
        while (!done()) {
            if (Clock::now() >= end) {
                return false;
            }
            RunFor(2);
        }
        return true;
    }
    // Connects, sends the request and waits for its answer: the reply code (0 for a Session),
    // -1 without one. Fills *device with a Session's device token.
    int Ask(const std::string& source, Envelope e, double seconds = 30,
            std::string* device = nullptr) {
        auto c = Dial(source);
        if (!RunUntil([&] { return c->ready || c->closed; }, seconds) || !c->ready) {
            return -1;
        }
        e.set_request_id(1);
        c->conn->Send(e);
        RunUntil([&] { return !c->inbox.empty() || c->closed; }, seconds);
        int code = -1;
        for (const auto& m : c->inbox) {
            if (m.has_session()) {
                code = 0;
                if (device != nullptr && !m.session().device_token().empty()) {
                    *device = m.session().device_token();
                }
            } else if (m.has_reply()) {
                code = m.reply().code();
            }
        }
        c->conn->Close("done", true);
        return code;
    }
    static int Code(const Client& c) {
        for (const auto& m : c.inbox) {
            if (m.has_session()) {
                return 0;
            }
            if (m.has_reply()) {
                return m.reply().code();
            }
        }
        return -1;
    }
    // A context out of work stops: it is restarted before each turn.
    void RunFor(int ms) {
        io_.restart();
        io_.run_for(std::chrono::milliseconds(ms));
    }

private:
    asio::io_context io_{1};
    asio::ssl::context tls_{asio::ssl::context::tls_client};
    int port_;
};

Envelope Register(const std::string& name, const std::string& password) {
    Envelope e;
    e.mutable_register_()->set_name(name);
    e.mutable_register_()->set_password(password);
    return e;
}
Envelope Login(const std::string& name, const std::string& password,
               const std::string& device = "") {
    Envelope e;
    e.mutable_login()->set_name(name);
    e.mutable_login()->set_password(password);
    if (!device.empty()) {
        e.mutable_login()->set_device_token(device);
    }
    return e;
}

using Figures = std::vector<std::pair<std::string, double>>;

// Sends one request on each connection at once; the codes of the answers.
std::map<int, int> AllAtOnce(Clients& clients, const std::vector<std::string>& sources,
                             const std::function<Envelope(int)>& request) {
    std::vector<std::shared_ptr<Clients::Client>> all;
    for (const auto& s : sources) {
        all.push_back(clients.Dial(s));
    }
    clients.RunUntil(
        [&] {
            return std::all_of(all.begin(), all.end(),
                               [](const auto& c) { return c->ready || c->closed; });
        },
        30);
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i]->ready) {
            Envelope e = request(static_cast<int>(i));
            e.set_request_id(1);
            all[i]->conn->Send(e);
        }
    }
    clients.RunUntil(
        [&] {
            return std::all_of(all.begin(), all.end(),
                               [](const auto& c) { return Clients::Code(*c) != -1 || c->closed; });
        },
        60);
    std::map<int, int> codes;
    for (const auto& c : all) {
        ++codes[Clients::Code(*c)];
        if (c->conn) {
            c->conn->Close("done", true);
        }
    }
    return codes;
}

// 100 wrong passwords at once from one address, and the name in 32 spellings of its case from
// 32 prefixes: how many were hashed (answered "wrong password").
Figures Parallel(const std::string& bin) {
    Lobby lobby(bin, {{"HashQueuePerPrefix", "200"}});
    if (!lobby.Start()) {
        return {};
    }
    Clients clients(lobby);
    clients.Ask(Source(0), Register("alice", "alice-password"));
    clients.Ask(Source(0), Register("casey", "casey-password"));
    const auto one = AllAtOnce(clients, std::vector<std::string>(100, Source(1)),
                               [](int) { return Login("alice", "wrong-password"); });
    std::vector<std::string> many;
    for (int i = 0; i < 32; ++i) {
        many.push_back(Source(100 + i));
    }
    const auto spelled = AllAtOnce(clients, many, [](int i) {
        std::string name = "casey";
        for (int bit = 0; bit < 5; ++bit) {
            if (i >> bit & 1) {
                name[bit] = static_cast<char>(name[bit] - 'a' + 'A');
            }
        }
        return Login(name, "wrong-password");
    });
    const auto count = [](const std::map<int, int>& m, int code) {
        const auto it = m.find(code);
        return it == m.end() ? 0.0 : it->second;
    };
    return {{"parallel_100_one_address_hashed", count(one, kWrongPassword)},
            {"parallel_100_one_address_throttled", count(one, kTooMany)},
            {"case_32_spellings_hashed", count(spelled, kWrongPassword)},
            {"case_32_spellings_throttled", count(spelled, kTooMany)}};
}

// A guesser with a new prefix for every guess, 8 in flight; the owner logs in every 5 s from
// his own address (with the device token his first log-in gave, where the lobby gives one).
Figures Rotating(const std::string& bin, int ownerSeconds) {
    Lobby lobby(bin, {{"PwOpsLimit", "1"}, {"PwMemLimit", "8192"}});
    if (!lobby.Start()) {
        return {};
    }
    Clients clients(lobby);
    std::string device;
    clients.Ask(Source(0), Register("owner", "owner-password"), 30, &device);
    std::vector<std::shared_ptr<Clients::Client>> guessing;
    int next = 1;
    int guesses = 0;
    int tries = 0;
    int in = 0;
    std::shared_ptr<Clients::Client> owner;
    auto ownerDue = Clock::now() + std::chrono::seconds(2);
    const auto end = Clock::now() + std::chrono::seconds(ownerSeconds);
    while (Clock::now() < end || owner) {
        while (guessing.size() < 8 && Clock::now() < end) {
            auto c = clients.Dial(Source(next++ % 60000 + 1000));
            guessing.push_back(c);
        }
        for (auto& c : guessing) {
            if (c->ready && c->inbox.empty() && c->conn && c->conn->IsOpen()) {
                Envelope e = Login("owner", "guess-" + std::to_string(guesses++));
                e.set_request_id(1);
                c->conn->Send(e);
                c->ready = false;  // sent
            }
        }
        std::erase_if(guessing, [](const auto& c) {
            const bool done = !c->inbox.empty() || c->closed;
            if (done && c->conn) {
                c->conn->Close("done", true);
            }
            return done;
        });
        if (!owner && Clock::now() >= ownerDue && Clock::now() < end) {
            owner = clients.Dial(Source(999));
            ownerDue += std::chrono::seconds(5);
            ++tries;
        }
        if (owner && owner->ready) {
            Envelope e = Login("owner", "owner-password", device);
            e.set_request_id(1);
            owner->conn->Send(e);
            owner->ready = false;
        }
        if (owner && (!owner->inbox.empty() || owner->closed)) {
            in += Clients::Code(*owner) == 0 ? 1 : 0;
            owner->conn->Close("done", true);
            owner.reset();
        }
        clients.RunFor(2);
    }
    return {{"rotating_guesses_sent", static_cast<double>(guesses)},
            {"rotating_owner_tries", static_cast<double>(tries)},
            {"rotating_owner_logged_in", static_cast<double>(in)},
            {"rotating_owner_success_percent", tries ? 100.0 * in / tries : 0.0}};
}

// Registrations from one address for 10 s (8 at a time, the real hash cost); then 200
// registrations queued at once from 40 prefixes, and the log-in time of another user meanwhile.
Figures Registrations(const std::string& bin) {
    Lobby lobby(bin, {{"HashQueuePerPrefix", "8"}});
    if (!lobby.Start()) {
        return {};
    }
    Clients clients(lobby);
    clients.Ask(Source(0), Register("regular", "regular-password"));
    int made = 0;
    int refused = 0;
    int n = 0;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(10)) {
        const auto codes = AllAtOnce(clients, std::vector<std::string>(8, Source(1)), [&](int i) {
            return Register("flood" + std::to_string(n + i), "flood-password");
        });
        n += 8;
        for (const auto& [code, k] : codes) {
            (code == 0 ? made : refused) += k;
        }
    }
    const double rate = made / Seconds(Clock::now() - start);
    // 200 at once from 40 prefixes.
    std::vector<std::shared_ptr<Clients::Client>> queued;
    for (int i = 0; i < 200; ++i) {
        queued.push_back(clients.Dial(Source(200 + i / 5)));
    }
    clients.RunUntil(
        [&] {
            return std::all_of(queued.begin(), queued.end(),
                               [](const auto& c) { return c->ready || c->closed; });
        },
        30);
    for (int i = 0; i < 200; ++i) {
        if (queued[i]->ready) {
            Envelope e = Register("queued" + std::to_string(i), "queued-password");
            e.set_request_id(1);
            queued[i]->conn->Send(e);
        }
    }
    clients.RunFor(50);
    double worst = 0;
    for (int i = 0; i < 3; ++i) {
        const auto t0 = Clock::now();
        const int code = clients.Ask(Source(500), Login("regular", "regular-password"));
        worst = std::max(worst, code == 0 ? Seconds(Clock::now() - t0) : 999.0);
    }
    int doneMeanwhile = 0;
    for (const auto& c : queued) {
        doneMeanwhile += Clients::Code(*c) == 0 ? 1 : 0;
    }
    clients.RunUntil(
        [&] {
            return std::all_of(queued.begin(), queued.end(),
                               [](const auto& c) { return Clients::Code(*c) != -1 || c->closed; });
        },
        120);
    int queuedMade = 0;
    for (const auto& c : queued) {
        queuedMade += Clients::Code(*c) == 0 ? 1 : 0;
    }
    return {{"registrations_one_address_per_second", rate},
            {"registrations_one_address_refused_in_10s", static_cast<double>(refused)},
            {"login_with_200_registrations_queued_max_s", worst},
            {"registrations_of_the_200_done_by_then", static_cast<double>(doneMeanwhile)},
            {"registrations_of_the_200_made_in_the_end", static_cast<double>(queuedMade)}};
}

// 300 connections from one address: how many got through the handshake.
Figures Connections(const std::string& bin) {
    Lobby lobby(bin, {});
    if (!lobby.Start()) {
        return {};
    }
    Clients clients(lobby);
    std::vector<std::shared_ptr<Clients::Client>> all;
    for (int i = 0; i < 300; ++i) {
        all.push_back(clients.Dial(Source(1)));
    }
    clients.RunUntil(
        [&] {
            return std::all_of(all.begin(), all.end(),
                               [](const auto& c) { return c->ready || c->closed; });
        },
        30);
    clients.RunFor(300);
    int open = 0;
    for (const auto& c : all) {
        open += c->ready && !c->closed ? 1 : 0;
    }
    return {{"connections_of_300_from_one_address_kept", static_cast<double>(open)}};
}

// 2,000 handshakes that send their ClientHello and go silent, from 10 prefixes: the lobby's
// RSS before, at the peak and rssWait seconds later.
Figures HalfOpen(const std::string& bin, int rssWait) {
    Lobby lobby(bin, {});
    if (!lobby.Start()) {
        return {};
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const long before = RssKb(lobby.Pid());
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    struct Half {
        int fd;
        SSL* ssl;
    };
    std::vector<Half> halves;
    for (int i = 0; i < 2000; ++i) {
        asio::io_context io;
        asio::ip::tcp::socket s(io);
        asio::error_code ec;
        s.open(asio::ip::tcp::v4(), ec);
        s.bind({asio::ip::make_address(Source(10 + i / 200)), 0}, ec);
        s.connect({asio::ip::make_address("127.0.0.1"), static_cast<uint16_t>(lobby.Port())}, ec);
        if (ec) {
            continue;
        }
        const int fd = s.release(ec);
        SSL* ssl = SSL_new(ctx);
        SSL_set_fd(ssl, fd);
        SSL_connect(ssl);  // sends the ClientHello; the lobby's answer is never read
        halves.push_back({fd, ssl});
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const long peak = RssKb(lobby.Pid());
    std::this_thread::sleep_for(std::chrono::seconds(rssWait));
    const long after = RssKb(lobby.Pid());
    for (auto& h : halves) {
        SSL_free(h.ssl);
        ::close(h.fd);
    }
    SSL_CTX_free(ctx);
    return {{"half_open_2000_rss_before_mb", before / 1024.0},
            {"half_open_2000_rss_peak_mb", peak / 1024.0},
            {"half_open_2000_rss_after_wait_mb", after / 1024.0}};
}

// Eight threads shaking hands as fast as they can (from many prefixes) for 10 s; meanwhile a
// legitimate hall connects and logs in every 0.5 s.
Figures Handshakes(const std::string& bin) {
    Lobby lobby(bin, {{"PwOpsLimit", "1"}, {"PwMemLimit", "8192"}});
    if (!lobby.Start()) {
        return {};
    }
    {
        Clients setup(lobby);
        setup.Ask(Source(0), Register("legit", "legit-password"));
    }
    std::atomic<bool> stop{false};
    std::atomic<long> done{0};
    std::vector<std::thread> flood;
    for (int t = 0; t < 8; ++t) {
        flood.emplace_back([&, t] {
            Clients c(lobby);
            int n = 0;
            std::vector<std::shared_ptr<Clients::Client>> live;
            while (!stop) {
                while (live.size() < 16) {
                    live.push_back(c.Dial(Source(2000 + t * 1000 + n++ % 1000)));
                }
                c.RunFor(1);
                std::erase_if(live, [&](const auto& x) {
                    if (x->ready || x->closed) {
                        done += x->ready ? 1 : 0;
                        if (x->conn) {
                            x->conn->Close("done", true);
                        }
                        return true;
                    }
                    return false;
                });
            }
        });
    }
    Clients legit(lobby);
    std::vector<double> times;
    const auto start = Clock::now();
    while (Clock::now() - start < std::chrono::seconds(10)) {
        const auto t0 = Clock::now();
        const int code = legit.Ask(Source(1), Login("legit", "legit-password"), 10);
        times.push_back(code == 0 ? Seconds(Clock::now() - t0) * 1000 : 99999.0);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    const double rate = done / Seconds(Clock::now() - start);
    stop = true;
    for (auto& t : flood) {
        t.join();
    }
    std::sort(times.begin(), times.end());
    return {{"tls_flood_handshakes_per_second", rate},
            {"tls_flood_login_median_ms", times.empty() ? -1 : times[times.size() / 2]},
            {"tls_flood_login_max_ms", times.empty() ? -1 : times.back()}};
}

// One process's share of the restart's halls, kept apart because each process may open only
// so many descriptors: their accounts made with the first lobby (their session tokens and TLS
// tickets kept), then all of them back at the restarted lobby on `threads` threads at once.
class HallGroup {
public:
    HallGroup(const Lobby& lobby, int first, int last, int threads, std::string groups)
        : lobby_(lobby),
          first_(first),
          last_(last),
          threads_(threads),
          groups_(std::move(groups)),
          hall_(last - first) {}

    // Registers the halls, 500 handshakes at a time; how many are logged in.
    int Setup() {
        setup_ = std::make_unique<Clients>(lobby_, groups_);
        Clients& clients = *setup_;
        const int n = last_ - first_;
        for (int from = 0; from < n; from += 500) {
            const int to = std::min(n, from + 500);
            for (int i = from; i < to; ++i) {
                hall_[i].c = clients.Dial(SourceOf(i));
            }
            clients.RunUntil(
                [&] {
                    return AllOf(from, to, [](const Hall& h) { return h.c->ready || h.c->closed; });
                },
                60);
            for (int i = from; i < to; ++i) {
                if (hall_[i].c->ready) {
                    Envelope e = Register(Name(i), "hall-password");
                    e.set_request_id(1);
                    hall_[i].c->conn->Send(e);
                }
            }
            clients.RunUntil(
                [&] {
                    return AllOf(from, to, [](const Hall& h) {
                        return Clients::Code(*h.c) != -1 || h.c->closed;
                    });
                },
                60);
        }
        clients.RunFor(200);  // the last tickets
        int made = 0;
        for (auto& h : hall_) {
            for (const auto& m : h.c->inbox) {
                if (m.has_session()) {
                    h.token = m.session().token();
                }
            }
            if (h.c->conn) {
                h.session = h.c->conn->LatestSession();
            }
            made += h.token.empty() ? 0 : 1;
        }
        return made;
    }

    struct Back {
        int in = 0;
        int lost = 0;
        int resumed = 0;     // without a password
        int tlsResumed = 0;  // TLS session taken up again
    };
    // Every hall reconnects at once (some handshakes at a time per thread, answers read
    // meanwhile), resumes with its token or logs in with its password when refused.
    Back Return() {
        for (auto& h : hall_) {
            h.c.reset();  // the old connections, dead since the lobby stopped
        }
        setup_.reset();
        std::atomic<int> in{0}, lost{0}, resumed{0}, tlsResumed{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < threads_; ++t) {
            threads.emplace_back([&, t] {
                Clients clients(lobby_, groups_);
                const int n = last_ - first_;
                const int from = n * t / threads_;
                const int to = n * (t + 1) / threads_;
                int dialed = from;
                int done = 0;
                clients.RunUntil(
                    [&] {
                        int shaking = 0;  // dialed, not yet through TLS
                        for (int i = from; i < dialed; ++i) {
                            Hall& h = hall_[i];
                            if (h.in || h.lost) {
                                continue;
                            }
                            if (!h.c->ready && !h.c->closed) {
                                ++shaking;
                            }
                            if (h.c->closed) {
                                h.lost = true;
                                h.why = (h.c->ready ? "closed after TLS: " : "closed: ") + h.c->why;
                                ++lost;
                                ++done;
                                continue;
                            }
                            if (h.c->ready && !h.triedResume) {
                                Envelope e;
                                e.mutable_resume()->set_token(h.token);
                                e.set_request_id(1);
                                h.c->conn->Send(e);
                                h.triedResume = true;
                                tlsResumed += h.c->conn->Resumed() ? 1 : 0;
                            }
                            for (const auto& m : h.c->inbox) {
                                if (m.has_session()) {
                                    h.in = true;
                                    ++in;
                                    ++done;
                                    resumed += m.request_id() == 1 ? 1 : 0;
                                } else if (m.has_reply() && m.request_id() == 1) {
                                    Envelope e = Login(Name(i), "hall-password");
                                    e.set_request_id(2);
                                    h.c->conn->Send(e);
                                } else if (m.has_reply()) {  // the log-in was refused too
                                    h.lost = true;
                                    h.why = "log-in refused: " + std::to_string(m.reply().code());
                                    ++lost;
                                    ++done;
                                }
                            }
                            h.c->inbox.clear();
                        }
                        for (; dialed < to && shaking < 250; ++dialed, ++shaking) {
                            hall_[dialed].c = clients.Dial(SourceOf(dialed), hall_[dialed].session);
                        }
                        return done == to - from;
                    },
                    600);
                for (int i = from; i < to; ++i) {
                    hall_[i].c.reset();  // before their context goes
                }
            });
        }
        for (auto& t : threads) {
            t.join();
        }
        std::map<std::string, int> why;
        for (const auto& h : hall_) {
            if (h.lost) {
                ++why[h.why];
            }
        }
        for (const auto& [reason, n] : why) {
            std::fprintf(stderr, "restart: %d halls lost (%s)\n", n, reason.c_str());
        }
        return {in.load(), lost.load(), resumed.load(), tlsResumed.load()};
    }

private:
    struct Hall {
        std::string token;
        kelt::lobby::wire::TlsSession session;
        std::shared_ptr<Clients::Client> c;
        bool in = false;
        bool triedResume = false;
        bool lost = false;
        std::string why;
    };
    std::string Name(int i) const { return "hall" + std::to_string(first_ + i); }
    std::string SourceOf(int i) const { return Source(3000 + (first_ + i) / 200); }
    bool AllOf(int from, int to, const std::function<bool(const Hall&)>& p) const {
        for (int i = from; i < to; ++i) {
            if (!p(hall_[i])) {
                return false;
            }
        }
        return true;
    }

    const Lobby& lobby_;
    int first_, last_, threads_;
    std::string groups_;
    std::unique_ptr<Clients> setup_;
    std::vector<Hall> hall_;
};

// A child process running one HallGroup on the parent's word: 'S' sets up (answer: the halls
// logged in), 'R' brings them back (answer: in, lost, resumed, TLS resumed), 'Q' ends it.
class HallProcess {
public:
    HallProcess(const Lobby& lobby, int first, int last, int threads, const std::string& groups) {
        int pair[2];
        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
            return;
        }
        std::fflush(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(pair[0]);
            HallGroup group(lobby, first, last, threads, groups);
            for (char command; ::read(pair[1], &command, 1) == 1;) {
                std::string answer;
                if (command == 'Q') {
                    break;
                }
                if (command == 'S') {
                    answer = std::to_string(group.Setup());
                } else if (command == 'R') {
                    const auto b = group.Return();
                    answer = std::to_string(b.in) + " " + std::to_string(b.lost) + " " +
                             std::to_string(b.resumed) + " " + std::to_string(b.tlsResumed);
                }
                answer += "\n";
                if (::write(pair[1], answer.data(), answer.size()) < 0) {
                    break;
                }
            }
            ::_exit(0);  // nothing of the parent's (its lobby process) is ours to end
        }
        ::close(pair[1]);
        fd_.Reset(pid_ > 0 ? pair[0] : -1);
        if (pid_ <= 0) {
            ::close(pair[0]);
        }
    }
    ~HallProcess() {
        Tell('Q');  // the other children hold this pair's end too: no end of file comes
        fd_.Reset();
        if (pid_ > 0) {
            ::waitpid(pid_, nullptr, 0);
        }
    }
    void Tell(char command) {
        if (fd_.Valid() && ::write(fd_.Get(), &command, 1) != 1) {
            fd_.Reset();
        }
    }
    std::vector<int> Answer() {
        std::string line;
        char c = 0;
        while (fd_.Valid() && ::read(fd_.Get(), &c, 1) == 1 && c != '\n') {
            line += c;
        }
        std::vector<int> out;
        std::istringstream in(line);
        for (int v; in >> v;) {
            out.push_back(v);
        }
        return out;
    }

private:
    pid_t pid_ = -1;
    kelt::platform::CUniqueFd fd_;
};

// N halls logged in; the lobby restarts; each hall reconnects (offering its TLS session) and
// resumes with its session token, or logs in with its password when the lobby has forgotten
// it: the time until all are logged in again. The halls live in `processes` processes of two
// threads each (a process may open only so many descriptors). With --restart-real-hash 0 the
// accounts hash at libsodium's least cost (to make many in time), which leaves TLS and the
// lookups to measure.
Figures Restart(const std::string& bin, int halls, bool realHash, int processes,
                const std::string& groups) {
    Settings settings = {{"LoginSeconds", "600"},
                         {"MaxConnectionsPerPrefix", "100000"},
                         {"HashQueue", "100000"},
                         {"HashQueuePerPrefix", "100000"},
                         {"RegistrationsPerHour", "100000"}};
    if (!realHash) {
        settings["PwOpsLimit"] = "1";
        settings["PwMemLimit"] = "8192";
    }
    Lobby lobby(bin, settings);
    if (!lobby.Start()) {
        return {};
    }
    std::vector<std::unique_ptr<HallProcess>> group;
    for (int p = 0; p < processes; ++p) {
        group.push_back(std::make_unique<HallProcess>(lobby, halls * p / processes,
                                                      halls * (p + 1) / processes, 2, groups));
    }
    int made = 0;
    for (auto& g : group) {
        g->Tell('S');
    }
    for (auto& g : group) {
        const auto a = g->Answer();
        made += a.empty() ? 0 : a[0];
    }
    std::fprintf(stderr, "restart: %d halls logged in; the lobby restarts\n", made);
    lobby.Stop();  // first, as a restart does: the halls' sessions stay
    if (!lobby.Start()) {
        return {};
    }
    // For a profiler to attach to (perf record -p PID) while the halls come back.
    std::fprintf(stderr, "restart: the lobby is back as process %d\n", lobby.Pid());
    const auto start = Clock::now();
    for (auto& g : group) {
        g->Tell('R');
    }
    std::vector<int> sum(4, 0);
    for (auto& g : group) {
        const auto a = g->Answer();
        for (size_t i = 0; i < a.size() && i < sum.size(); ++i) {
            sum[i] += a[i];
        }
    }
    const double took = Seconds(Clock::now() - start);
    group.clear();
    return {{"restart_halls", static_cast<double>(halls)},
            {"restart_halls_registered", static_cast<double>(made)},
            {"restart_halls_back", static_cast<double>(sum[0])},
            {"restart_halls_lost", static_cast<double>(sum[1])},
            {"restart_halls_resumed_without_password", static_cast<double>(sum[2])},
            {"restart_halls_tls_resumed", static_cast<double>(sum[3])},
            {"restart_all_back_seconds", took}};
}

}  // namespace

int main(int argc, char** argv) {
    std::string baseline;
    std::string only;
    int ownerSeconds = 120;
    int rssWait = 60;
    int restartHalls = 2000;
    int restartProcesses = 4;
    Settings extra;
    std::string baselineGroups;
    bool realHash = true;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string arg = argv[i];
        if (arg == "--baseline") {
            baseline = argv[i + 1];
        } else if (arg == "--only") {
            only = argv[i + 1];
        } else if (arg == "--owner-seconds") {
            ownerSeconds = std::atoi(argv[i + 1]);
        } else if (arg == "--rss-wait-seconds") {
            rssWait = std::atoi(argv[i + 1]);
        } else if (arg == "--restart-halls") {
            restartHalls = std::atoi(argv[i + 1]);
        } else if (arg == "--lobby-setting") {
            const std::string kv = argv[i + 1];
            const auto eq = kv.find('=');
            if (eq != std::string::npos) {
                extra[kv.substr(0, eq)] = kv.substr(eq + 1);
            }
        } else if (arg == "--baseline-groups") {
            baselineGroups = argv[i + 1];
        } else if (arg == "--restart-processes") {
            restartProcesses = std::max(1, std::atoi(argv[i + 1]));
        } else if (arg == "--restart-real-hash") {
            realHash = std::atoi(argv[i + 1]) != 0;
        }
    }
    Lobby::Always() = extra;
    RaiseDescriptorLimit();
    std::signal(SIGPIPE, SIG_IGN);
    const char* binEnv = std::getenv("KELT_BIN_DIR");
    const std::string bin = binEnv ? binEnv : ".";
    const std::vector<std::pair<std::string, std::function<Figures(const std::string&)>>>
        scenarios = {
            {"parallel", Parallel},
            {"rotating", [&](const std::string& b) { return Rotating(b, ownerSeconds); }},
            {"registrations", Registrations},
            {"connections", Connections},
            {"halfopen", [&](const std::string& b) { return HalfOpen(b, rssWait); }},
            {"handshakes", Handshakes},
            {"restart",
             [&](const std::string& b) {
                 return Restart(b, restartHalls, realHash, restartProcesses,
                                b == baseline ? baselineGroups : "");
             }},
        };
    for (const auto& [name, run] : scenarios) {
        if (!only.empty() && only != name) {
            continue;
        }
        const Figures now = run(bin);
        const Figures before = baseline.empty() ? Figures{} : run(baseline);
        for (size_t i = 0; i < now.size(); ++i) {
            std::printf("%s: %.2f\n", now[i].first.c_str(), now[i].second);
            if (i < before.size()) {
                std::printf("%s_baseline: %.2f\n", before[i].first.c_str(), before[i].second);
                if (before[i].second != 0) {
                    std::printf("%s_ratio: %.3f\n", now[i].first.c_str(),
                                now[i].second / before[i].second);
                }
            }
        }
        std::fflush(stdout);
    }
    return 0;
}
