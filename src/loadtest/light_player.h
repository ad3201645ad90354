#pragma once

#include <array>
#include <asio.hpp>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "net/message_record.h"
#include "net/nxl_buffer.h"
#include "net/nxl_codec.h"
#include "net/peer_entry.h"

namespace kelt::loadtest {

// What the players of one run add up.
struct LoadFigures {
    int64_t entered = 0;
    int64_t dealsStarted = 0;  // counted by each table's chair 0
    int64_t dealsSettled = 0;
    int64_t zeroSumViolations = 0;
    int64_t failures = 0;            // refused requests, broken connections
    int64_t dealsSettledSteady = 0;  // settled while the run was steady
    std::vector<double> requestMs;   // only those sent while the run was steady
    // Messages the players sent (a move, a ready mark…): all of them, and those while steady.
    // With people's thinking a deal outlasts any short window, so costs are also given per
    // message and scaled by the messages a deal takes.
    int64_t messages = 0;
    int64_t messagesSteady = 0;
};

// What every player of a run shares: how many have entered, and whether the run is in its
// steady state (everyone in, the first deals going); figures count only then.
struct RunState {
    std::atomic<int64_t> entered{0};
    std::atomic<bool> steady{false};
};

struct PlayerSetup {
    int32_t userId = 0;
    int32_t roomId = 1;
    int32_t gameId = 21;
    int32_t tableNo = 0;
    int32_t chairNo = 0;
    // Median thinking time before each move (0: none); spread around it as people's is.
    int32_t thinkMs = 0;
    RunState* run = nullptr;  // null: every figure counts
    // The loopback address to connect from (unspecified: the system's choice). Runs of many
    // processes give each its own, so that each has the ephemeral ports of an address.
    asio::ip::address source;
};

// One simulated player: the client's transport and records, a hand, and the auto-play choice
// of the table model, on an asio socket. Requests go one at a time, as the client sends them.
class CLightPlayer {
public:
    CLightPlayer(asio::io_context& io, const net::CNxlCodec& codec, PlayerSetup setup,
                 LoadFigures& figures);

    void Start(const asio::ip::tcp::endpoint& server);
    // No more new deals after the running one (any thread).
    void StopAfterDeal() { stopping_ = true; }
    // On the player's own io thread.
    void Close();
    bool InDeal() const { return inDeal_; }  // any thread
    // The points change of every result this player saw, per chair of its table.
    const std::array<int64_t, 5>& PointsSeen() const { return pointsSeen_; }
    int32_t UserId() const { return setup_.userId; }

private:
    struct Pending {
        int32_t id = 0;
        std::vector<uint8_t> data;
        bool expectReply = false;
    };

    void Send(int32_t id, std::vector<uint8_t> data, bool expectReply);
    void SendNext();
    void Write(net::CNxlBuffer&& bytes);
    void WriteNext();
    void ReadMore();
    void OnReply(const net::MessageRecord& reply);
    void OnNotify(const net::MessageRecord& note);
    void OnGameStart(const net::MessageRecord& note);
    void OnCardsPlayed(const net::MessageRecord& note);
    void OnPassed(const net::MessageRecord& note);
    void OnGameResult(const net::MessageRecord& note);
    void Ready();
    void MaybeAct();
    void Act();
    bool MyMove() const;
    std::chrono::milliseconds ThinkTime();
    bool Steady() const { return setup_.run == nullptr || setup_.run->steady.load(); }
    void Fail();

    asio::ip::tcp::socket socket_;
    const net::CNxlCodec& codec_;
    PlayerSetup setup_;
    LoadFigures& figures_;
    net::PeerEntry peer_;
    std::array<uint8_t, 8192> readBuffer_{};
    std::deque<net::CNxlBuffer> writes_;
    bool writing_ = false;
    std::deque<Pending> pending_;
    bool waiting_ = false;
    int32_t waitingFor_ = 0;
    std::chrono::steady_clock::time_point sentAt_;
    bool sentSteady_ = false;
    bool closed_ = false;
    std::atomic<bool> stopping_{false};

    std::vector<int32_t> hand_;
    std::vector<int32_t> lastPlay_;
    int32_t current_ = -1;
    bool leading_ = false;
    bool playPhase_ = false;
    std::atomic<bool> inDeal_{false};
    bool acting_ = false;
    bool thinking_ = false;
    asio::steady_timer thinkTimer_;
    std::mt19937 rng_;
    std::vector<int32_t> tried_;
    std::array<int64_t, 5> pointsSeen_{};
};

}  // namespace kelt::loadtest
