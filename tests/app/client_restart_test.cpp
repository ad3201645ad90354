// kelt-client started by the real kelt-hall, seated through a real kelt-lobby, against a
// scripted server that the test announces to the lobby: when the table can no
// longer be trusted and its status cannot be fetched, the client starts itself again without
// sending its exit report, so the hall keeps the table.
#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "lobby_platform.h"
#include "lobby_test_client.h"
#include "platform/folders.h"
#include "platform/process.h"
#include "protocol/codes.h"
#include "protocol/records/replies.h"
#include "rules/cards.h"
#include "shell/seat_key.h"
#include "support/nxl_test_peer.h"

namespace kelt {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kServerKey[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// kelt-client processes whose launch line names the hall window, with their parent.
std::vector<std::pair<pid_t, pid_t>> ClientsOfHall(pid_t hall) {
    std::vector<std::pair<pid_t, pid_t>> out;
    const std::string mark = "|" + std::to_string(hall) + "|";
    DIR* proc = ::opendir("/proc");
    while (dirent* e = proc ? ::readdir(proc) : nullptr) {
        const pid_t pid = std::atoi(e->d_name);
        if (pid <= 0) {
            continue;
        }
        const std::string dir = "/proc/" + std::to_string(pid);
        const std::string stat = ReadAll(dir + "/stat");
        const auto close = stat.rfind(')');
        if (stat.find("(kelt-client)") == std::string::npos || close == std::string::npos ||
            ReadAll(dir + "/cmdline").find(mark) == std::string::npos) {
            continue;
        }
        char state = 0;
        int ppid = 0;
        std::sscanf(stat.c_str() + close + 2, "%c %d", &state, &ppid);
        if (state != 'Z') {
            out.emplace_back(pid, ppid);
        }
    }
    if (proc) {
        ::closedir(proc);
    }
    return out;
}

// The status of a running deal in which the client (chair 0) follows a pair of threes with a
// single four. A restored turn has no automatic pass: the client passes when its turn time runs
// out, so the status gives it a short one rather than the server's 20 s, which with two client
// starts on a loaded machine outlasts the test's bound.
protocol::Bytes HopelessTurnStatus() {
    std::array<std::int32_t, 65> v{};
    v.fill(0);
    for (int k = 33; k < 44; ++k) v[k] = -1;
    for (int k = 49; k < 60; ++k) v[k] = -1;
    v[3] = 0;        // chair to move
    v[4] = 1 | 512;  // a deal runs, a trick is on the table
    v[7] = 3;        // turn time, seconds
    v[11] = 2;       // exit requests
    v[12] = 1;       // the player to move follows
    v[13] = 1;       // play phase begun
    v[31] = 4;       // the last play's chair
    v[33] = rules::MakeCard(0, 13);
    v[34] = rules::MakeCard(1, 13);
    for (int c = 0; c < 5; ++c) v[44 + c] = c == 0 ? 1 : 5;
    v[49] = rules::MakeCard(0, 1);
    v[60] = 1;  // banker
    protocol::Bytes block(260, 0);
    for (std::size_t k = 0; k < v.size(); ++k) {
        const auto u = static_cast<std::uint32_t>(v[k]);
        for (int b = 0; b < 4; ++b) block[4 * k + b] = static_cast<std::uint8_t>(u >> (8 * b));
    }
    return block;
}

class ClientRestartTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* bin = std::getenv("KELT_BIN_DIR");
        binDir_ = bin != nullptr ? std::string(bin) + "/"
                                 : platform::DirectoryOf(platform::GetOwnProgramPath());
        ASSERT_TRUE(fs::exists(binDir_ + "kelt-hall"));
        ASSERT_TRUE(fs::exists(binDir_ + "kelt-client"));
        root_ = fs::temp_directory_path() / ("kcr-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        fs::create_directories(root_ / "run");
        ::chmod((root_ / "run").c_str(), 0700);

        test::NxlTestPeer::Options options;
        options.codec.key.assign(std::begin(kServerKey), std::end(kServerKey));
        options.codec.keyBits = 128;
        options.codec.cipherFlags = net::NXL_CIPHER_AES;
        peer_ = std::make_unique<test::NxlTestPeer>(options);
        // The lobby issues the user a seat secret, which his client enciphers with.
        peer_->SetKeyOnAccept([this] {
            shell::SeatKey key{};
            if (hall_ == nullptr || !shell::ReadSeatKey(hall_->UserId(), key, hall_->dir)) {
                return std::vector<std::uint8_t>(std::begin(kServerKey), std::end(kServerKey));
            }
            return std::vector<std::uint8_t>(key.begin(), key.end());
        });
        peer_->SetHandler(
            [this](test::NxlTestPeer& peer, const net::NxlDelivery& d) { Answer(peer, d); });
        ASSERT_TRUE(peer_->Start());

        // The scripted server's room, announced to a real lobby by the test in its place.
        std::string error;
        ASSERT_TRUE(platform_.StartLobby(&error)) << error;
        room_ = std::thread([this] { AnnounceRoom(); });
        platform_.SetHallEnvironment(
            {"XDG_RUNTIME_DIR=" + (root_ / "run").string(), "QT_QPA_PLATFORM=offscreen",
             std::string("LSAN_OPTIONS=suppressions=") + KELT_APP_TEST_DIR + "/lsan.supp"});
        hall_ = &platform_.StartHall(
            "玩家", {"--chair", "0", "--local-game", "--client", binDir_ + "kelt-client"});
        ASSERT_TRUE(hall_->process.IsStarted());
    }

    // The lobby's side of the scripted server: the room's announcement, then a standing for
    // every ticket the lobby places, until the test ends.
    void AnnounceRoom() {
        lobby::testing::CTestLobbyClient link(platform_.LobbyPort(), platform_.Fingerprint());
        std::string why;
        if (!link.Connect(&why)) {
            return;
        }
        lobby::wire::Envelope hello;
        auto* h = hello.mutable_server_hello();
        const std::string secretHex = lobby::testing::CLobbyPlatform::kSecret;
        std::string secret;
        for (std::size_t i = 0; i + 1 < secretHex.size(); i += 2) {
            secret.push_back(static_cast<char>(std::stoi(secretHex.substr(i, 2), nullptr, 16)));
        }
        h->set_secret(secret);
        h->set_room_id(1);
        h->set_room_name("五人黑五");
        h->set_host("127.0.0.1");
        h->set_port(peer_->Port());
        h->set_tables(2);
        link.Send(hello);
        while (!roomDone_.load()) {
            auto placed = link.WaitFor(lobby::wire::Envelope::kPlaceTicket, 100);
            if (!placed) {
                continue;
            }
            lobby::wire::Envelope standing;
            auto* user = standing.mutable_standing()->mutable_user();
            user->set_user_id(placed->place_ticket().user_id());
            user->set_name(placed->place_ticket().name());
            user->set_chair_no(placed->place_ticket().chair_no());
            user->set_silver(10000);
            link.Answer(placed->request_id(), standing);
        }
    }

    void TearDown() override {
        const pid_t hall = hall_ != nullptr ? hall_->process.Pid() : -1;
        if (hall_ != nullptr && hall_->process.IsStarted() && hall_->process.IsRunning()) {
            hall_->process.Kill(SIGTERM);
            if (!hall_->process.Wait(8000)) {
                hall_->process.Kill(SIGKILL);
                hall_->process.Wait(2000);
            }
        }
        roomDone_ = true;
        if (room_.joinable()) {
            room_.join();
        }
        // A client that restarted itself is nobody's child: it ends within a second of the
        // hall; one that does not is ended here.
        const auto end = Clock::now() + std::chrono::seconds(5);
        while (!ClientsOfHall(hall).empty() && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        for (const auto& [pid, parent] : ClientsOfHall(hall)) {
            ADD_FAILURE() << "client " << pid << " outlived the hall";
            ::kill(pid, SIGKILL);
        }
        peer_.reset();
        fs::remove_all(root_);
    }

    // The server's side: a resumed deal for the first client, whose pass and status request
    // then fail; a plain table for any later one.
    void Answer(test::NxlTestPeer& peer, const net::NxlDelivery& d) {
        const std::int32_t id = d.record.RequestId();
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(id);
        }
        if (d.origin.ExpectReply() == 0) {
            return;
        }
        net::MessageRecord reply;
        reply.header.SetRequestId(protocol::GE_OK);
        if (id == protocol::GR_CHECK_VERSION) {
            protocol::VersionReply version;
            version.major = 4;
            version.minor = 1;
            reply.data = version.Encode();
        } else if (id == protocol::GR_ENTER_GAME) {
            reply.header.SetRequestId(protocol::GE_ENTER_OK);
            if (enters_++ == 0) {
                reply.data = HopelessTurnStatus();
            }
        } else if (id == protocol::GR_PASS || id == protocol::GR_GET_TABLE_STATUS) {
            reply.header.SetRequestId(protocol::GE_REQUEST_FAILED);
        }
        peer.SendReply(reply, d.origin.MessageSerial());
    }

    int Count(std::int32_t id) {
        std::lock_guard lock(mutex_);
        return static_cast<int>(std::count(requests_.begin(), requests_.end(), id));
    }

    std::string binDir_;
    fs::path root_;
    std::unique_ptr<test::NxlTestPeer> peer_;
    lobby::testing::CLobbyPlatform platform_;
    lobby::testing::CLobbyPlatform::Hall* hall_ = nullptr;
    std::thread room_;
    std::atomic<bool> roomDone_{false};
    std::atomic<int> enters_{0};
    std::mutex mutex_;
    std::vector<std::int32_t> requests_;
};

TEST_F(ClientRestartTest, UntrustedTableRestartsTheClientWithoutExitReport) {
    const auto deadline = Clock::now() + std::chrono::seconds(25);
    platform::CProcess& hall = hall_->process;
    while (enters_.load() < 2 && Clock::now() < deadline && hall.IsRunning()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(Count(protocol::GR_PASS), 1) << "the client passed by itself";
    EXPECT_EQ(Count(protocol::GR_GET_TABLE_STATUS), 1) << "and then asked for the table";
    ASSERT_GE(enters_.load(), 2) << "a new client came back to the table";
    // No exit report: the hall kept the table, and the client that came back is the one the
    // old one started (not the hall's child), with the restarted flag in its launch line.
    EXPECT_TRUE(hall.IsRunning());
    // The old client is still ending when the new one enters (slowly under the sanitizers).
    auto clients = ClientsOfHall(hall.Pid());
    const auto settled = Clock::now() + std::chrono::seconds(10);
    while (clients.size() > 1 && Clock::now() < settled) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        clients = ClientsOfHall(hall.Pid());
    }
    ASSERT_EQ(clients.size(), 1u);
    EXPECT_NE(clients[0].second, hall.Pid());
    EXPECT_NE(ReadAll("/proc/" + std::to_string(clients[0].first) + "/cmdline").find("|0|1|"),
              std::string::npos);
}

}  // namespace
}  // namespace kelt
