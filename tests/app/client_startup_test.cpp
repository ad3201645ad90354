// kelt-client as the hall starts it: a real process against a loopback server peer and a
// hall link end in this test.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/folders.h"
#include "platform/process.h"
#include "protocol/codes.h"
#include "protocol/hall_delivery.h"
#include "protocol/records/replies.h"
#include "shell/hall_link.h"
#include "support/nxl_test_peer.h"

namespace kelt {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The same sixteen bytes as kServerKeyHex below: the peer takes them raw, the client reads them as
// hex digits from the ini, so the two must change together.
constexpr std::uint8_t kServerKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
constexpr char kServerKeyHex[] = "0102030405060708090a0b0c0d0e0f10";
constexpr char kHallKeyHex[] = "a1a2a3a4a5a6a7a8a9aaabacadaeafb0";
// The number the test hall listens under. It also goes into the client's launch line, which is how
// both ends come to name the same hall.
constexpr std::int32_t kHallWindow = 4711;

// The hall's end of the link, polled on a thread of its own.
class TestHall : public shell::IHallLinkListener {
public:
    // Decodes the key two hex digits at a time (i = 0 reads "a1", giving 161), then listens. The
    // thread starts only once listening has succeeded, so after a failure there is nothing to
    // join.
    bool Start(std::string* error) {
        shell::HallKey key{};
        for (std::size_t i = 0; i < 16; ++i) {
            key[i] = static_cast<std::uint8_t>(
                std::stoi(std::string(kHallKeyHex + 2 * i, 2), nullptr, 16));
        }
        if (!m_server.Listen(kHallWindow, key, error)) {
            return false;
        }
        m_thread = std::thread([this] {
            // The flag is read between polls, so Stop waits for the Poll in progress to return.
            while (m_running) {
                m_server.Poll(*this, 50);
            }
        });
        return true;
    }
    // Joins before closing, so that no Poll is running on the server while it closes. It may run
    // more than once, from a test, TearDown and the destructor; the thread is joined only the
    // first time. The flag is not raised again, so one object serves one Start.
    void Stop() {
        m_running = false;
        if (m_thread.joinable()) {
            m_thread.join();
        }
        m_server.Close();
    }
    // The thread calls back into this object, so it must have ended before the members are
    // destroyed.
    ~TestHall() override { Stop(); }

    void OnHallClientHello(int, const shell::HallHello&) override { ++m_hellos; }
    // Runs on the polling thread while the test reads from its own, hence the lock. The bytes are
    // copied, so the stored report does not depend on the span after the call.
    void OnHallExitReport(int, bool, std::span<const std::uint8_t> report) override {
        std::lock_guard lock(m_mutex);
        m_reports.emplace_back(report.begin(), report.end());
    }
    void OnHallPostedMessage(int, std::uint32_t message, std::int32_t, std::int32_t) override {
        if (message == shell::kHallGameStartedMessage) {
            ++m_started;
        }
    }
    void OnHallClientGone(int) override {}

    std::vector<std::vector<std::uint8_t>> Reports() {
        // The copy is made under the lock, so the caller can examine it while further reports come
        // in.
        std::lock_guard lock(m_mutex);
        return m_reports;
    }
    std::atomic<int> m_hellos{0};
    std::atomic<int> m_started{0};

private:
    shell::CHallLinkServer m_server;
    std::thread m_thread;
    std::atomic<bool> m_running{true};
    std::mutex m_mutex;
    std::vector<std::vector<std::uint8_t>> m_reports;
};

// Each test runs one client process between a scripted server and a TestHall. AnswerVersion must
// come before StartClient, because it starts the peer whose port goes into the launch line.
class ClientStartupTest : public ::testing::Test {
protected:
    void SetUp() override {
        // kelt-client lands beside the test programs.
        const char* bin = std::getenv("KELT_BIN_DIR");
        m_client = (bin != nullptr ? std::string(bin) + "/"
                                   : platform::DirectoryOf(platform::GetOwnProgramPath())) +
                   "kelt-client";
        ASSERT_TRUE(fs::exists(m_client)) << m_client;
        // Short: the hall link's socket path must fit a Unix socket address.
        m_root = fs::temp_directory_path() / ("kct-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        for (const char* sub : {"sys", "exe", "run"}) {
            fs::create_directories(m_root / sub);
        }
        ::chmod((m_root / "run").c_str(), 0700);
        // The temporary stream closes at the end of the statement, so the settings are complete on
        // disk before a client is started.
        std::ofstream(m_root / "sys" / "gchn.ini")
            << "[SYSTEM]\nServerKey=" << kServerKeyHex << "\nHallKey=" << kHallKeyHex << "\n";
        ::setenv("XDG_RUNTIME_DIR", (m_root / "run").c_str(), 1);
        std::string error;
        // The runtime directory is set just before this, in the test's own process, because the
        // hall's end of the link lives here too.
        ASSERT_TRUE(m_hall.Start(&error)) << error;

        test::NxlTestPeer::Options options;
        options.codec.key.assign(std::begin(kServerKey), std::end(kServerKey));
        options.codec.keyBits = 128;
        options.codec.cipherFlags = net::NXL_CIPHER_AES;
        // Only made here. It is started in AnswerVersion, once its handler is in place.
        m_peer = std::make_unique<test::NxlTestPeer>(options);
    }
    void TearDown() override {
        // The client goes first, while the peer and the hall it talks to still exist; the
        // directory goes last, when none of the three uses it.
        if (m_process.IsStarted() && m_process.IsRunning()) {
            m_process.Kill(9);
            m_process.Wait(2000);
        }
        m_peer.reset();
        m_hall.Stop();
        fs::remove_all(m_root);
    }

    // The peer answers the version check with this version.
    void AnswerVersion(int major, int minor) {
        // The numbers are captured by value because the handler runs after this function has
        // returned. Requests other than the version check get no reply from it.
        m_peer->SetHandler([major, minor](test::NxlTestPeer& peer, const net::NxlDelivery& d) {
            if (d.record.RequestId() == protocol::GR_CHECK_VERSION) {
                net::MessageRecord reply;
                reply.header.SetRequestId(protocol::GE_OK);
                protocol::VersionReply version;
                version.major = major;
                version.minor = minor;
                reply.data = version.Encode();
                // The reply carries the serial of the request it answers.
                peer.SendReply(reply, d.origin.MessageSerial());
            }
        });
        ASSERT_TRUE(m_peer->Start());
    }

    void StartClient() {
        const std::string line = "\"7|127.0.0.1|3|" + std::to_string(kHallWindow) +
                                 "|0|1001|5|2|0|0|Caption|" + std::to_string(m_peer->Port()) +
                                 "|0|0|0\"";
        platform::ProcessOptions options;
        options.environment = {
            "KELT_SYSTEM_DIR=" + (m_root / "sys").string() + "/",
            "KELT_EXE_DIR=" + (m_root / "exe").string() + "/",
            "KELT_HALL_DIR=" + (m_root / "exe").string() + "/", "QT_QPA_PLATFORM=offscreen",
            // In the sanitizer build: what system libraries keep is not
            // the client's leak.
            std::string("LSAN_OPTIONS=suppressions=") + KELT_APP_TEST_DIR + "/lsan.supp"};
        options.quietOutput = std::getenv("KELT_TEST_VERBOSE") == nullptr;
        ASSERT_TRUE(m_process.Start(m_client, {line}, options));
    }

    std::string m_client;
    fs::path m_root;
    TestHall m_hall;
    std::unique_ptr<test::NxlTestPeer> m_peer;
    platform::CProcess m_process;
};

TEST_F(ClientStartupTest, RefusedVersionShowsItsTextThenReportsWithoutWindowAndEnds) {
    AnswerVersion(5, 0);
    const auto start = Clock::now();
    StartClient();
    int exitCode = -1;
    // The bound covers the start of the process as well as the time the text is shown.
    ASSERT_TRUE(m_process.Wait(15000, &exitCode));
    EXPECT_EQ(exitCode, 0);
    const auto elapsed = Clock::now() - start;
    // The text stays three seconds before the program ends.
    EXPECT_GE(elapsed, std::chrono::milliseconds(2900));
    EXPECT_EQ(m_hall.m_started.load(), 0);
    ASSERT_EQ(m_hall.Reports().size(), 1u);
    protocol::ExitReport report;
    ASSERT_TRUE(protocol::ExitReport::Decode(m_hall.Reports()[0], report));
    // Zero stands for no window: the client ended before it had one to report.
    EXPECT_EQ(report.window, 0);
    EXPECT_EQ(report.userId, 1001);
    EXPECT_EQ(report.requiredMajor, 5);
    EXPECT_EQ(report.gameId, 7);
}

TEST_F(ClientStartupTest, HallGoingAwayEndsTheClientAtOnceWithoutExitReport) {
    AnswerVersion(4, 1);
    StartClient();
    const auto deadline = Clock::now() + std::chrono::seconds(15);
    // Ends on the started message, on the deadline or when the client dies; the assertion after it
    // tells success from the other two.
    while (m_hall.m_started.load() == 0 && Clock::now() < deadline && m_process.IsRunning()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(m_hall.m_started.load(), 1) << "the client never told the hall it started";
    // Past the window's one check a second after it was made: from now on only the link's
    // hang-up can end the client.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ASSERT_TRUE(m_process.IsRunning());
    // Taken before Stop, so the measured time includes joining the polling thread.
    const auto gone = Clock::now();
    m_hall.Stop();
    int exitCode = -1;
    ASSERT_TRUE(m_process.Wait(5000, &exitCode));
    EXPECT_EQ(exitCode, 0);
    // The hang-up is seen at once; the margin is for a loaded machine.
    EXPECT_LT(Clock::now() - gone, std::chrono::milliseconds(2500));
    // The stored reports outlive Stop, so they can still be read here.
    EXPECT_TRUE(m_hall.Reports().empty());
}

}  // namespace
}  // namespace kelt
