// Computer players reach the real game server through each real proxy: the hall's proxy
// settings send every connection through it, and whole deals are played, in plain frames and
// with the room's link in TLS (begun after the proxy's handshake).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "platform/folders.h"
#include "platform/process.h"
#include "proxy_daemon.h"

namespace kelt::net {
namespace {

namespace fs = std::filesystem;

// Established connections that kelt-bot processes hold to the given local port.
int BotConnectionsTo(int port) {
    // The options drop the header, keep TCP, print numbers and add the owning process. Filtering
    // on the destination port picks the client side of a connection, so the proxy's accepted ends
    // are not counted.
    const std::string command =
        "ss -Htnp state established '( dport = :" + std::to_string(port) + " )' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    // A failed popen gives -1, which the polling loop treats like any count below five: it tries
    // again.
    if (!pipe)
        return -1;
    int count = 0;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        // ss prints the process name in quotes, and matching them keeps out longer names that
        // merely contain kelt-bot.
        if (std::string(line).find("\"kelt-bot\"") != std::string::npos)
            ++count;
    }
    ::pclose(pipe);
    return count;
}

// Returns the smallest number of result lines found in one log, so a single player that got stuck
// shows up: logs with 3, 2 and 4 results give 2. An empty folder gives -1, which also fails the
// test's check for at least 1.
int WholeDealsIn(const fs::path& logs) {
    int fewest = -1;
    for (const auto& entry : fs::directory_iterator(logs)) {
        std::ifstream in(entry.path());
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        int deals = 0;
        for (size_t at = text.find("table: result"); at != std::string::npos;
             at = text.find("table: result", at + 1)) {
            ++deals;
        }
        fewest = fewest < 0 ? deals : std::min(fewest, deals);
    }
    return fewest;
}

struct ProxyCase {
    const char* name;
    int32_t sock;
    const char* user;
    const char* password;
    bool roomTls;
};

// The room certificate's fingerprint the hall wrote into every seat file (empty: none).
std::vector<std::string> SeatPins(const fs::path& seats) {
    std::vector<std::string> pins;
    for (const auto& entry : fs::directory_iterator(seats)) {
        std::ifstream in(entry.path());
        std::string line;
        std::string pin;
        while (std::getline(in, line)) {
            if (line.rfind("RoomCertificate=", 0) == 0) {
                pin = line.substr(16);
            }
        }
        pins.push_back(pin);
    }
    return pins;
}

class BotThroughProxy : public ::testing::TestWithParam<ProxyCase> {
protected:
    void SetUp() override {
        binDir_ = platform::DirectoryOf(platform::GetOwnProgramPath());
        // A skip here leaves dir_ empty, and TearDown still runs after a skip, hence its check
        // before removing anything.
        if (!fs::exists(binDir_ + "kelt-local") || !fs::exists(binDir_ + "kelt-bot")) {
            GTEST_SKIP() << "kelt-local or kelt-bot is not built";
        }
        if (std::system("command -v ss >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "no ss";
        dir_ = fs::temp_directory_path() /
               ("kelt-proxy-game-" + std::string(GetParam().name) + std::to_string(::getpid()));
        fs::remove_all(dir_);
        for (const char* sub : {"logs", "run", "hall", "system"})
            fs::create_directories(dir_ / sub);
        ::chmod((dir_ / "run").c_str(), 0700);
    }
    void TearDown() override {
        if (!dir_.empty())
            fs::remove_all(dir_);
    }

    std::unique_ptr<ProxyDaemon> StartProxy(int port) {
        const ProxyCase& c = GetParam();
        switch (c.sock) {
            case 1:
                return StartDante(port);
            case 3:
                return StartMicrosocks(port, c.user, c.password);
            default:
                return StartTinyproxy(port, c.user, c.password);
        }
    }

    // Program names are appended directly, so this must end with a separator.
    std::string binDir_;
    fs::path dir_;
};

TEST_P(BotThroughProxy, FivePlayersPlayWholeDeals) {
    const ProxyCase& c = GetParam();
    const int proxyPort = FreeLoopbackPort();
    auto proxy = StartProxy(proxyPort);
    ASSERT_TRUE(proxy->Running()) << c.name;
    {
        std::ofstream hallIni(dir_ / "hall" / "ZuzoRazu.ini");
        hallIni << "[PROXY]\nNeed=1\nHost=127.0.0.1\nPort=" << proxyPort << "\nSock=" << c.sock
                << "\nUser=" << c.user << "\npwd=" << c.password << "\n";
    }
    platform::ProcessOptions options;
    options.environment = {"XDG_DATA_HOME=" + (dir_ / "data").string(),
                           "XDG_RUNTIME_DIR=" + (dir_ / "run").string(),
                           "KELT_SYSTEM_DIR=" + (dir_ / "system").string() + "/",
                           "KELT_HALL_DIR=" + (dir_ / "hall").string() + "/",
                           "KELT_BOT_LOG=" + (dir_ / "logs").string() + "/",
                           "KELT_BOT_DELAY_MS=0"};
    options.quietOutput = true;
    platform::CProcess local;
    std::string error;
    std::vector<std::string> args = {"--no-client"};
    if (c.roomTls) {
        args.push_back("--room-tls");  // the room then refuses plain frames
    }
    ASSERT_TRUE(local.Start(binDir_ + "kelt-local", args, options, &error)) << error;
    int throughProxy = 0;
    for (int i = 0; i < 40 && throughProxy < 5; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        throughProxy = BotConnectionsTo(proxyPort);
    }
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const std::vector<std::string> pins = SeatPins(dir_ / "system" / "seats");
    local.Kill(SIGTERM);
    if (!local.Wait(15000)) {
        local.Kill(SIGKILL);
        local.Wait(2000);
    }
    EXPECT_EQ(throughProxy, 5) << c.name;
    EXPECT_GE(WholeDealsIn(dir_ / "logs"), 1) << c.name;
    EXPECT_EQ(pins.size(), 5u) << c.name;
    for (const std::string& pin : pins) {
        EXPECT_EQ(pin.size(), c.roomTls ? 64u : 0u) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Proxies, BotThroughProxy,
    ::testing::Values(ProxyCase{"dante_socks4", 1, "", "", false},
                      ProxyCase{"microsocks_socks5", 3, "kelt", "s3cret", false},
                      ProxyCase{"tinyproxy_http", 4, "kelt", "s3cret", false},
                      ProxyCase{"dante_socks4_tls", 1, "", "", true},
                      ProxyCase{"microsocks_socks5_tls", 3, "kelt", "s3cret", true},
                      ProxyCase{"tinyproxy_http_tls", 4, "kelt", "s3cret", true}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
}  // namespace kelt::net
