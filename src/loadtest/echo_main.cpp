// kelt-loadtest-echo: the bare relay kelt-loadtest measures the game server against. It reads
// a server's send trace, takes one deal per table from it, and then for every frame a chair
// sends makes the sends the server made for that message: the same bytes to the same chairs,
// on epoll, a thread per group of tables as the server has. It leaves out what a game server
// does besides moving bytes: cipher, CRC, framing, the rules, the store.
// Accepts the tables' connections (each opens with a hello naming table and chair), then
// relays until killed. 127.0.0.1 only.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "loadtest/echo_script.h"
#include "net/byte_order.h"
#include "platform/command_line.h"
#include "platform/unique_fd.h"

namespace {

using kelt::loadtest::EchoStep;
using kelt::loadtest::TableDeal;
using kelt::platform::CUniqueFd;

// Filler for every send: only the byte counts matter to the receiving side.
constexpr size_t kFillerBytes = 64 * 1024;
const std::array<uint8_t, kFillerBytes> kFiller{};

struct Connection {
    CUniqueFd fd;
    int32_t table = 0;
    int32_t chair = 0;
    std::vector<const EchoStep*> steps;  // this chair's messages of the deal
    size_t next = 0;                     // the step its next frame stands for
    std::array<uint8_t, 8192> readBuffer{};
    std::vector<uint8_t> partial;  // the start of a frame not yet complete
    uint64_t unsent = 0;           // bytes owed to this peer
    bool waitingWritable = false;
    bool dirty = false;
};

class EchoShard {
public:
    explicit EchoShard(std::vector<Connection*> connections, std::vector<Connection*> byTable)
        : connections_(std::move(connections)), byTableChair_(std::move(byTable)) {}

    void Run() {
        epoll_.Reset(::epoll_create1(EPOLL_CLOEXEC));
        for (Connection* c : connections_) {
            epoll_event ev{};
            ev.events = EPOLLIN;
            ev.data.ptr = c;
            ::epoll_ctl(epoll_.Get(), EPOLL_CTL_ADD, c->fd.Get(), &ev);
        }
        std::array<epoll_event, 256> events{};
        for (;;) {
            const int n = ::epoll_wait(epoll_.Get(), events.data(), events.size(), -1);
            if (n < 0 && errno != EINTR) {
                return;
            }
            for (int i = 0; i < n; ++i) {
                auto* c = static_cast<Connection*>(events[static_cast<size_t>(i)].data.ptr);
                if (events[static_cast<size_t>(i)].events & EPOLLOUT) {
                    Flush(*c);
                }
                if (events[static_cast<size_t>(i)].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) {
                    Read(*c);
                }
            }
            // What the batch of reads asked for goes out now: one write per recipient, as
            // the server writes once per recipient after the handlers of one wake-up.
            for (Connection* d : dirty_) {
                Flush(*d);
            }
            dirty_.clear();
        }
    }

private:
    // Reads what arrived; again only when the buffer came back full.
    void Read(Connection& c) {
        for (;;) {
            const ssize_t n = ::recv(c.fd.Get(), c.readBuffer.data(), c.readBuffer.size(), 0);
            if (n <= 0) {
                if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                    ::epoll_ctl(epoll_.Get(), EPOLL_CTL_DEL, c.fd.Get(), nullptr);
                }
                return;
            }
            Cut(c, c.readBuffer.data(), static_cast<size_t>(n));
            if (static_cast<size_t>(n) < c.readBuffer.size()) {
                return;
            }
        }
    }

    void Cut(Connection& c, const uint8_t* data, size_t size) {
        if (!c.partial.empty()) {
            c.partial.insert(c.partial.end(), data, data + size);
            data = c.partial.data();
            size = c.partial.size();
        }
        size_t at = 0;
        while (size - at >= 4) {
            const uint32_t length = static_cast<uint32_t>(kelt::net::GetLe32(data + at));
            if (length < 4 || size - at < length) {
                break;
            }
            Relay(c);
            at += length;
        }
        std::vector<uint8_t> rest(data + at, data + size);
        c.partial = std::move(rest);
    }

    // The server's sends for the message this frame stands for.
    void Relay(Connection& c) {
        if (c.steps.empty()) {
            return;
        }
        const EchoStep& step = *c.steps[c.next];
        c.next = (c.next + 1) % c.steps.size();
        for (const auto& out : step.outputs) {
            Connection* to = byTableChair_[static_cast<size_t>(c.table * 5 + out.chair)];
            if (!to) {
                continue;
            }
            to->unsent += out.bytes;
            if (!to->dirty) {
                to->dirty = true;
                dirty_.push_back(to);
            }
        }
    }

    void Flush(Connection& c) {
        c.dirty = false;
        while (c.unsent > 0) {
            const size_t chunk = static_cast<size_t>(std::min<uint64_t>(c.unsent, kFillerBytes));
            const ssize_t n = ::send(c.fd.Get(), kFiller.data(), chunk, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN && !c.waitingWritable) {
                    c.waitingWritable = true;
                    Watch(c, EPOLLIN | EPOLLOUT);
                }
                return;
            }
            c.unsent -= static_cast<uint64_t>(n);
        }
        if (c.waitingWritable) {
            c.waitingWritable = false;
            Watch(c, EPOLLIN);
        }
    }

    void Watch(Connection& c, uint32_t events) {
        epoll_event ev{};
        ev.events = events;
        ev.data.ptr = &c;
        ::epoll_ctl(epoll_.Get(), EPOLL_CTL_MOD, c.fd.Get(), &ev);
    }

    std::vector<Connection*> connections_;
    std::vector<Connection*> byTableChair_;
    std::vector<Connection*> dirty_;
    CUniqueFd epoll_;
};

CUniqueFd ListenOnLoopback(int port) {
    CUniqueFd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int on = 1;
    ::setsockopt(listener.Get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.Get(), 1024) != 0) {
        std::perror("kelt-loadtest-echo: listen");
        return {};
    }
    return listener;
}

using Connections = std::vector<std::unique_ptr<Connection>>;

// Accepts until every chair of every table has said who it is (byTableChair: by table and
// chair); connections that are not ours are dropped.
void AcceptEveryChair(int listener, int tables, const std::vector<TableDeal>& deals,
                      Connections& connections, std::vector<Connection*>& byTableChair) {
    const int on = 1;
    const size_t expected = byTableChair.size();
    while (connections.size() < expected) {
        CUniqueFd fd(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
        if (!fd.Valid()) {
            continue;
        }
        std::array<uint8_t, kelt::loadtest::kEchoHelloBytes> hello{};
        if (::recv(fd.Get(), hello.data(), hello.size(), MSG_WAITALL) !=
                static_cast<ssize_t>(hello.size()) ||
            static_cast<uint32_t>(kelt::net::GetLe32(hello.data())) !=
                kelt::loadtest::kEchoHelloBytes) {
            continue;  // not one of ours (a port probe)
        }
        const auto table = static_cast<int32_t>(kelt::net::GetLe32(hello.data() + 4));
        const auto chair = static_cast<int32_t>(kelt::net::GetLe32(hello.data() + 8));
        if (table < 0 || table >= tables || chair < 0 || chair >= 5 ||
            byTableChair[static_cast<size_t>(table * 5 + chair)]) {
            continue;
        }
        ::setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        auto c = std::make_unique<Connection>();
        c->fd = std::move(fd);
        c->table = table;
        c->chair = chair;
        c->steps = deals[static_cast<size_t>(table)].StepsOf(chair);
        byTableChair[static_cast<size_t>(table * 5 + chair)] = c.get();
        connections.push_back(std::move(c));
    }
}

// The relay's threads, each with the tables of its share; runs until the process is killed.
void RelayOnThreads(int threads, const Connections& connections,
                    const std::vector<Connection*>& byTableChair) {
    std::vector<std::vector<Connection*>> perShard(static_cast<size_t>(threads));
    for (auto& c : connections) {
        const int flags = ::fcntl(c->fd.Get(), F_GETFL);
        ::fcntl(c->fd.Get(), F_SETFL, flags | O_NONBLOCK);
        perShard[static_cast<size_t>(c->table % threads)].push_back(c.get());
    }
    std::vector<std::unique_ptr<EchoShard>> shards;
    std::vector<std::thread> running;
    for (auto& group : perShard) {
        shards.push_back(std::make_unique<EchoShard>(group, byTableChair));
    }
    for (auto& shard : shards) {
        running.emplace_back([s = shard.get()] { s->Run(); });
    }
    for (auto& t : running) {
        t.join();
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string trace;
    int tables = 0;
    int threads = 1;
    int port = 0;
    kelt::platform::CCommandLine commandLine({
        .program = "kelt-loadtest-echo",
        .synopses = {"--trace FILE --tables N --threads N --port P"},
        .summary = "The bare relay kelt-loadtest measures the game server against: for every frame "
                   "a chair sends it makes the sends the server made (read from its send trace). "
                   "Relays on 127.0.0.1 until killed.",
        .notes = {},
    });
    commandLine
        .Value("--trace", "FILE", "the server's send trace", kelt::platform::StringInto(&trace))
        .Value("--tables", "N", "tables to relay", kelt::platform::IntInto(&tables, 1, 1 << 20))
        .Value("--threads", "N", "relay threads, 1 to 64", kelt::platform::IntInto(&threads, 1, 64))
        .Value("--port", "P", "the port to listen on", kelt::platform::IntInto(&port, 1, 65535));
    if (const auto exit = commandLine.Parse(argc, argv)) {
        return *exit;
    }
    if (trace.empty() || tables < 1 || port < 1) {
        return commandLine.Refuse("--trace, --tables and --port are required");
    }
    auto read = kelt::loadtest::ReadTableDeals(trace, tables);
    if (!read) {
        std::fprintf(stderr, "kelt-loadtest-echo: %s\n", read.Reason().c_str());
        return 1;
    }
    const std::vector<TableDeal> deals = std::move(read).Value();
    const CUniqueFd listener = ListenOnLoopback(port);
    if (!listener.Valid()) {
        return 1;
    }
    // Everyone connects first; the relay starts once the last chair has said who it is.
    const size_t expected = static_cast<size_t>(tables) * 5;
    Connections connections;
    std::vector<Connection*> byTableChair(expected, nullptr);
    AcceptEveryChair(listener.Get(), tables, deals, connections, byTableChair);
    RelayOnThreads(threads, connections, byTableChair);
    return 0;
}
