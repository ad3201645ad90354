/*
 * Replays one chair's side of a recorded deal over a TCP connection, over and over. Start connects
 * and sends a hello; from then on the count of bytes received drives everything. Each read adds to
 * the count and calls SendDue, which queues the frames that count has released or, when paced,
 * arms a timer that calls it again. Write and WriteNext drain the queue one frame at a time. The
 * handlers capture a bare this, so the player must outlive them, even after Close.
 */
#include "loadtest/replay_player.h"

#include <algorithm>

#include "net/byte_order.h"

namespace kelt::loadtest {

// The step count is held at 1 or more because SendDue divides by it.
CReplayPlayer::CReplayPlayer(asio::io_context& io, const TableDeal& deal, int32_t table,
                             int32_t chair, ReplayPace pace, RunState& run, LoadFigures& figures)
    : socket_(io),
      due_(io),
      pace_(pace),
      steps_(std::max<size_t>(1, deal.steps.size())),
      table_(table),
      chair_(chair),
      run_(run),
      figures_(figures),
      sends_(deal.SendsOf(chair)),
      perDeal_(deal.BytesTo(chair)) {}

void CReplayPlayer::Start(const asio::ip::tcp::endpoint& relay) {
    socket_.async_connect(relay, [this](const asio::error_code& ec) {
        if (ec) {
            figures_.failures++;
            return;
        }
        asio::error_code ignored;
        socket_.set_option(asio::ip::tcp::no_delay(true), ignored);
        std::vector<uint8_t> hello(kEchoHelloBytes);
        net::PutLe32(hello.data(), static_cast<int32_t>(kEchoHelloBytes));
        net::PutLe32(hello.data() + 4, table_);
        net::PutLe32(hello.data() + 8, chair_);
        Write(std::move(hello));
        figures_.entered++;
        run_.entered++;
        ReadMore();
        // A first send that waits for no bytes must go now, as no read may ever come to release
        // it.
        SendDue();
    });
}

void CReplayPlayer::Close() {
    // Set before the cancel and close, so that the handlers they abort neither count a failure nor
    // send again.
    closed_ = true;
    due_.cancel();
    asio::error_code ec;
    socket_.close(ec);
}

void CReplayPlayer::SendDue() {
    if (waitingDue_) {
        return;  // the next send is ready but not yet due
    }
    // One read can release several frames and end a round, so this runs until something blocks.
    for (;;) {
        if (next_ == sends_.size()) {
            // With perDeal_ 1000 and dealBase_ 3000, a count of 4050 ends the round; the base
            // moves to 4000 and the 50 extra bytes count toward the next.
            if (received_ - dealBase_ < perDeal_) {
                return;  // the round is not over for this chair yet
            }
            if (chair_ == 0) {
                figures_.dealsSettled++;
                if (run_.steady.load()) {
                    figures_.dealsSettledSteady++;
                }
            }
            dealBase_ += perDeal_;
            next_ = 0;
            ++round_;
            // A chair that neither sends nor receives would otherwise loop here forever.
            if (sends_.empty()) {
                return;
            }
        }
        const TableDeal::ChairSend& send = sends_[next_];
        if (received_ - dealBase_ < send.after) {
            return;
        }
        if (pace_.deal.count() > 0) {
            // Round 2, step 5 of 20, is 2.25 deals: with a 4 s deal, due 9 s after pace_.from.
            // Measuring from that fixed start keeps delays from adding up.
            const double rounds = static_cast<double>(round_) +
                                  static_cast<double>(send.step) / static_cast<double>(steps_);
            const auto due =
                pace_.from + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 pace_.deal * rounds);
            if (std::chrono::steady_clock::now() < due) {
                waitingDue_ = true;
                due_.expires_at(due);
                due_.async_wait([this](const asio::error_code& ec) {
                    // Cleared first, or SendDue would return at its guard.
                    waitingDue_ = false;
                    if (!ec && !closed_) {
                        SendDue();
                    }
                });
                return;
            }
        }
        // A frame needs at least the 4 bytes of its length field, and that length includes the
        // field itself.
        std::vector<uint8_t> frame(std::max<uint32_t>(send.bytes, 4));
        net::PutLe32(frame.data(), static_cast<int32_t>(frame.size()));
        Write(std::move(frame));
        figures_.messages++;
        if (run_.steady.load()) {
            figures_.messagesSteady++;
        }
        ++next_;
    }
}

void CReplayPlayer::Write(std::vector<uint8_t> frame) {
    writes_.push_back(std::move(frame));
    // Two async_write calls at once could mix their bytes on the socket, so a frame waits while
    // another is under way.
    if (!writing_) {
        WriteNext();
    }
}

void CReplayPlayer::WriteNext() {
    if (writes_.empty() || closed_) {
        writing_ = false;
        return;
    }
    writing_ = true;
    asio::async_write(socket_, asio::buffer(writes_.front()),
                      [this](const asio::error_code& ec, size_t) {
                          if (ec) {
                              writing_ = false;
                              if (!closed_) {
                                  figures_.failures++;
                              }
                              return;
                          }
                          // The buffer had to live until this point, since async_write does not
                          // copy it.
                          writes_.pop_front();
                          WriteNext();
                      });
}

void CReplayPlayer::ReadMore() {
    socket_.async_read_some(asio::buffer(readBuffer_),
                            [this](const asio::error_code& ec, size_t n) {
                                if (ec) {
                                    if (!closed_) {
                                        figures_.failures++;
                                    }
                                    return;
                                }
                                received_ += n;
                                SendDue();
                                ReadMore();
                            });
}

}  // namespace kelt::loadtest
