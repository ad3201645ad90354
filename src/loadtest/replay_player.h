#pragma once

#include <array>
#include <asio.hpp>
#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

#include "loadtest/echo_script.h"
#include "loadtest/light_player.h"

namespace kelt::loadtest {

// A replay held to a deal rate: round k of a table starts no earlier than from + k * deal,
// and its step j no earlier than j of the deal's steps into that round, so that a relay
// faster than the server is compared at the server's rate. A zero deal: as fast as the
// relay answers.
struct ReplayPace {
    std::chrono::steady_clock::time_point from;
    std::chrono::duration<double> deal{0};
};

// One chair of a table against kelt-loadtest-echo: sends the frames its player sent in a
// recorded deal, each once it has received as much as the server had sent it by then (and
// is due, when paced), and repeats the deal. Counts a deal (chair 0) when everything of one
// round has arrived.
class CReplayPlayer {
public:
    CReplayPlayer(asio::io_context& io, const TableDeal& deal, int32_t table, int32_t chair,
                  ReplayPace pace, RunState& run, LoadFigures& figures);

    void Start(const asio::ip::tcp::endpoint& relay);
    void Close();

private:
    void SendDue();
    void Write(std::vector<uint8_t> frame);
    void WriteNext();
    void ReadMore();

    asio::ip::tcp::socket socket_;
    asio::steady_timer due_;
    ReplayPace pace_;
    size_t steps_;        // of the whole table in one deal
    uint64_t round_ = 0;  // deals this chair has finished
    bool waitingDue_ = false;
    int32_t table_;
    int32_t chair_;
    RunState& run_;
    LoadFigures& figures_;
    std::vector<TableDeal::ChairSend> sends_;
    uint64_t perDeal_ = 0;  // bytes the chair receives in one deal
    uint64_t received_ = 0;
    uint64_t dealBase_ = 0;  // received_ at the start of the current round
    size_t next_ = 0;
    std::array<uint8_t, 8192> readBuffer_{};
    std::deque<std::vector<uint8_t>> writes_;
    bool writing_ = false;
    bool closed_ = false;
};

}  // namespace kelt::loadtest
