#pragma once

#include <array>
#include <asio.hpp>
#include <cstdint>
#include <deque>
#include <vector>

#include "loadtest/echo_script.h"
#include "loadtest/light_player.h"

namespace kelt::loadtest {

// One chair of a table against kelt-loadtest-echo: sends the frames its player sent in a
// recorded deal, each once it has received as much as the server had sent it by then, and
// repeats the deal. Counts a deal (chair 0) when everything of one round has arrived.
class CReplayPlayer {
public:
    CReplayPlayer(asio::io_context& io, const TableDeal& deal, int32_t table, int32_t chair,
                  RunState& run, LoadFigures& figures);

    void Start(const asio::ip::tcp::endpoint& relay);
    void Close();

private:
    void SendDue();
    void Write(std::vector<uint8_t> frame);
    void WriteNext();
    void ReadMore();

    asio::ip::tcp::socket socket_;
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
