// The web server of a real kelt-hall process against hostile local peers: requests it must
// refuse, bodies and heads it must not take in, links out of its root, slow connections.
// Memory is read from /proc with wide margins; nothing asserts on how long a step took.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/loopback.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/temp_folder.h"
#include "support/loopback_listener.h"
#include "support/process_figures.h"

namespace kelt::hall {
namespace {

using test::kMemoryFiguresHold;
using test::PeakRssKb;

std::string BinDir() {
    const char* bin = std::getenv("KELT_BIN_DIR");
    return bin ? std::string(bin) + "/" : std::string("./");
}

// A raw connection to the hall's web port.
class Peer {
public:
    explicit Peer(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            Close();
        }
    }
    ~Peer() { Close(); }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    bool Open() const { return fd_ >= 0; }
    void Close() {
        if (fd_ >= 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    // False once the server stopped taking bytes (closed, or reset the connection).
    bool Send(const std::string& bytes) {
        size_t done = 0;
        while (fd_ >= 0 && done < bytes.size()) {
            const ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0) {
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return fd_ >= 0;
    }
    // What arrives until the server closes or timeoutMs passes without a byte.
    std::string Receive(int timeoutMs = 3000) {
        std::string out;
        char buffer[4096];
        while (fd_ >= 0) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0) {
                break;
            }
            const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) {
                break;
            }
            out.append(buffer, static_cast<size_t>(n));
            if (out.find("\r\n\r\n") != std::string::npos && out.rfind("HTTP/", 0) == 0 &&
                Complete(out)) {
                break;
            }
        }
        return out;
    }
    // Whether the server still holds the connection (no end of stream waiting).
    bool HeldByServer() {
        pollfd p{fd_, POLLIN, 0};
        if (fd_ < 0 || ::poll(&p, 1, 0) < 0) {
            return false;
        }
        if ((p.revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
            return true;
        }
        char c = 0;
        return ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT) > 0;
    }

private:
    static bool Complete(const std::string& reply) {
        const size_t head = reply.find("\r\n\r\n");
        const size_t at = reply.find("Content-Length: ");
        if (at == std::string::npos || at > head) {
            return true;
        }
        return reply.size() >= head + 4 + std::stoul(reply.substr(at + 16));
    }
    int fd_ = -1;
};

int StatusOf(const std::string& reply) {
    return reply.rfind("HTTP/1.", 0) == 0 && reply.size() >= 12 ? std::stoi(reply.substr(9, 3)) : 0;
}

std::string Get(const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
}

// A kelt-hall with no players, serving a web folder the test makes: one page, a link to a
// file outside the folder (a secret) and a link to a folder outside it.
class HallWebHostileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string web = dir_.File("web");
        std::filesystem::create_directories(web + "/rules");
        test::TempFolder::Write(web + "/rules/kelt.html", "<!DOCTYPE html>rules");
        test::TempFolder::Write(dir_.File("secret.ini"), "[SERVER]\nCipherKey=0011\n");
        std::filesystem::create_directories(dir_.File("outside"));
        test::TempFolder::Write(dir_.File("outside/page.html"), "outside");
        std::filesystem::create_symlink(dir_.File("secret.ini"), web + "/settings.txt");
        std::filesystem::create_symlink("/etc/passwd", web + "/passwd.txt");
        std::filesystem::create_symlink(dir_.File("outside"), web + "/elsewhere");

        // A hall of no one yet: it serves its pages from the start, while it waits for a lobby
        // that takes the connection and says nothing (the handshake's time limit is 10 s).
        const std::string passwordFile = dir_.File("password");
        test::TempFolder::Write(passwordFile, "web-page-test-password\n");
        ::chmod(passwordFile.c_str(), 0600);
        const std::string output = dir_.File("hall.log");
        platform::ProcessOptions po;
        po.environment = {"KELT_SYSTEM_DIR=" + dir_.Dir(), "KELT_TEMP_DIR=" + dir_.File("temp/")};
        po.outputFile = output;
        std::string error;
        ASSERT_TRUE(hall_.Start(BinDir() + "kelt-hall",
                                {"--lobby", "127.0.0.1:" + std::to_string(silentLobby_.port()),
                                 "--fingerprint", std::string(64, '0'), "--account", "网页测试",
                                 "--password-file", passwordFile, "--web-root", web},
                                po, &error))
            << error;
        const std::string said = "web pages on port ";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (port_ == 0 && std::chrono::steady_clock::now() < end && hall_.IsRunning()) {
            const std::string text = test::TempFolder::Read(output);
            const auto at = text.find(said);
            if (at != std::string::npos && text.find('\n', at) != std::string::npos) {
                port_ = std::atoi(text.c_str() + at + said.size());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_GT(port_, 0) << test::TempFolder::Read(output);
        ASSERT_TRUE(platform::ProcessListensOnLoopback(hall_.Pid(), port_));
    }
    void TearDown() override {
        hall_.Kill();
        hall_.Wait(5000);
    }

    int Fetch(const std::string& request, std::string* reply = nullptr) {
        Peer peer(port_);
        EXPECT_TRUE(peer.Open());
        peer.Send(request);
        const std::string got = peer.Receive();
        if (reply) {
            *reply = got;
        }
        return StatusOf(got);
    }

    test::TempFolder dir_;
    LoopbackListener silentLobby_;
    int port_ = 0;
    platform::CProcess hall_;
};

struct Refusal {
    const char* name;
    std::string request;
    int status;
};

TEST_F(HallWebHostileTest, ServesItsPagesAndRefusesTheRest) {
    const Refusal cases[] = {
        {"PageOfTheRoot", Get("/rules/kelt.html"), 200},
        {"HeadOfAPage", "HEAD /rules/kelt.html HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n",
         200},
        {"LinkToTheServersSettings", Get("/settings.txt"), 404},
        {"LinkToTheSystemsUsers", Get("/passwd.txt"), 404},
        {"LinkToAFolderOutside", Get("/elsewhere/page.html"), 404},
        {"DotDot", Get("/rules/../../secret.ini"), 404},
        {"EncodedDotDot", Get("/%2e%2e/secret.ini"), 404},
        {"Post", "POST /rules/kelt.html HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello",
         405},
        {"Put", "PUT /x HTTP/1.1\r\nHost: x\r\nContent-Length: 1\r\n\r\nx", 405},
        {"Delete", "DELETE /rules/kelt.html HTTP/1.1\r\nHost: x\r\n\r\n", 405},
        {"GetWithABody",
         "GET /rules/kelt.html HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nbody", 413},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reply;
        EXPECT_EQ(Fetch(c.request, &reply), c.status) << reply.substr(0, 200);
        EXPECT_EQ(reply.find("CipherKey"), std::string::npos);
        EXPECT_EQ(reply.find("root:"), std::string::npos);
    }
}

// What a peer sends that the server must not keep: the hall's peak memory stays near where it
// was, and the hall still serves a page afterwards.
struct Flood {
    const char* name;
    std::string head;    // sent once
    std::string repeat;  // then this, until total bytes are sent or the server stops taking them
    size_t total;
};

const Flood kFloods[] = {
    {"LargePost", "POST /rules/kelt.html HTTP/1.1\r\nHost: x\r\nContent-Length: 1500000000\r\n\r\n",
     std::string(1 << 16, 'x'), 300u << 20},
    {"EndlessHead", "GET /rules/kelt.html HTTP/1.1\r\nHost: x\r\n",
     "X-Filler: " + std::string(8000, 'a') + "\r\n", 300u << 20},
};

TEST_F(HallWebHostileTest, FloodsAreNotKept) {
    for (const Flood& f : kFloods) {
        SCOPED_TRACE(f.name);
        const long before = PeakRssKb(hall_.Pid());
        Peer peer(port_);
        ASSERT_TRUE(peer.Open());
        size_t sent = 0;
        bool taking = peer.Send(f.head);
        while (taking && sent < f.total) {
            taking = peer.Send(f.repeat);
            sent += f.repeat.size();
        }
        peer.Close();
        const long growthMb = (PeakRssKb(hall_.Pid()) - before) / 1024;
        std::cout << "[figures] " << f.name << ": sent " << (sent >> 20) << " MB, peak RSS +"
                  << growthMb << " MB" << std::endl;
        if (kMemoryFiguresHold) {
            EXPECT_LE(growthMb, 32);
        }
        EXPECT_EQ(Fetch(Get("/rules/kelt.html")), 200);
    }
}

// Connections that trickle a byte a second hold none of the workers: a page is served while
// all of them are still open.
TEST_F(HallWebHostileTest, SlowPeersDoNotHoldUpAPage) {
    std::vector<std::unique_ptr<Peer>> slow;
    for (int i = 0; i < 64; ++i) {
        slow.push_back(std::make_unique<Peer>(port_));
        ASSERT_TRUE(slow.back()->Open());
        slow.back()->Send("G");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (auto& s : slow) {
        s->Send("E");
    }
    EXPECT_EQ(Fetch(Get("/rules/kelt.html")), 200);
    int held = 0;
    for (auto& s : slow) {
        held += s->HeldByServer() ? 1 : 0;
    }
    EXPECT_EQ(held, 64) << "the page came before any slow peer was let go";
}

}  // namespace
}  // namespace kelt::hall
