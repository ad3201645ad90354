/*
 * Accepts loopback connections, opens one to the target for each, and joins the two sockets with a
 * pair of pipes, one per direction. A pipe stamps each chunk with its due time as it is read and
 * queues it; a timer wait and then a write take chunks off the front while reading goes on. The
 * handlers all run on the relay's one thread, so the queues need no locks.
 */
#include "loadtest/delay_relay.h"

#include <deque>
#include <vector>

#include "loadtest/loopback_listen.h"

namespace kelt::loadtest {
namespace {

using Clock = std::chrono::steady_clock;

// One direction of a relayed connection: reads from `from`, writes to `to` each chunk once its
// time has come. Kept alive by its own pending operations.
class CDelayedPipe : public std::enable_shared_from_this<CDelayedPipe> {
public:
    CDelayedPipe(std::shared_ptr<asio::ip::tcp::socket> from,
                 std::shared_ptr<asio::ip::tcp::socket> to, std::chrono::microseconds delay)
        : from_(std::move(from)),
          to_(std::move(to)),
          timer_(from_->get_executor()),
          delay_(delay) {}

    void Read() {
        from_->async_read_some(
            asio::buffer(buffer_),
            [self = shared_from_this()](asio::error_code ec, size_t n) { self->OnRead(ec, n); });
    }

private:
    struct Chunk {
        Clock::time_point due;
        std::vector<char> bytes;
    };

    void OnRead(asio::error_code ec, size_t n) {
        if (ec) {
            Close();
            return;
        }
        // The bytes are copied out because the next Read reuses buffer_.
        chunks_.push_back(
            {Clock::now() + delay_, std::vector<char>(buffer_.begin(), buffer_.begin() + n)});
        // busy_ covers a wait or a write in progress; starting a second one could interleave two
        // writes on to_.
        if (!busy_) {
            WaitForFront();
        }
        Read();
    }

    // The delay is the same for every chunk, so the oldest is always the next one due.
    void WaitForFront() {
        if (chunks_.empty()) {
            busy_ = false;
            return;
        }
        busy_ = true;
        // A due time already past fires at once: with a 50 ms delay, chunks read at 0 and 10 ms
        // are due at 50 and 60, and if the first write ends at 65 the second follows straight
        // away.
        timer_.expires_at(chunks_.front().due);
        timer_.async_wait([self = shared_from_this()](asio::error_code ec) {
            if (!ec) {
                self->WriteFront();
            }
        });
    }

    void WriteFront() {
        // The chunk stays queued until the write ends, which reads from its bytes; a push_back on
        // a deque leaves them in place.
        asio::async_write(*to_, asio::buffer(chunks_.front().bytes),
                          [self = shared_from_this()](asio::error_code ec, size_t) {
                              if (ec) {
                                  self->Close();
                                  return;
                              }
                              self->chunks_.pop_front();
                              self->WaitForFront();
                          });
    }

    // Closing both sockets also ends the opposite pipe's pending operations, and the cancelled
    // wait starts no write.
    void Close() {
        asio::error_code ignored;
        from_->close(ignored);
        to_->close(ignored);
        timer_.cancel();
    }

    std::shared_ptr<asio::ip::tcp::socket> from_;
    std::shared_ptr<asio::ip::tcp::socket> to_;
    asio::steady_timer timer_;
    std::chrono::microseconds delay_;
    std::array<char, 65536> buffer_{};
    std::deque<Chunk> chunks_;
    bool busy_ = false;
};

}  // namespace

CDelayRelay::~CDelayRelay() {
    // The thread has to end before io_ is destroyed; it is not joinable when Start failed or was
    // never called.
    io_.stop();
    if (thread_.joinable()) {
        thread_.join();
    }
}

platform::Status CDelayRelay::Start(const std::string& host, uint16_t port,
                                    std::chrono::microseconds delay) {
    asio::error_code ec;
    // Takes a literal address only: a name such as localhost is not resolved and fails here.
    const asio::ip::address address = asio::ip::make_address(host, ec);
    if (ec || !address.is_loopback()) {
        return platform::Status::Fail("the relay reaches loopback only, not " + host);
    }
    target_ = asio::ip::tcp::endpoint(address, port);
    delay_ = delay;
    ec = ListenOnLoopback(acceptor_);
    if (ec) {
        return platform::Status::Fail("relay: " + ec.message());
    }
    port_ = acceptor_.local_endpoint().port();
    // Comes before the thread starts, since run() returns at once when it has no work.
    Accept();
    thread_ = std::thread([this] { io_.run(); });
    return {};
}

void CDelayRelay::Accept() {
    acceptor_.async_accept([this](asio::error_code ec, asio::ip::tcp::socket accepted) {
        if (ec) {
            return;
        }
        auto near = std::make_shared<asio::ip::tcp::socket>(std::move(accepted));
        auto far = std::make_shared<asio::ip::tcp::socket>(io_);
        far->async_connect(target_, [this, near, far](asio::error_code connected) {
            if (connected) {
                return;  // the client sees its connection closed
            }
            near->set_option(asio::ip::tcp::no_delay(true));
            far->set_option(asio::ip::tcp::no_delay(true));
            std::make_shared<CDelayedPipe>(near, far, delay_)->Read();
            std::make_shared<CDelayedPipe>(far, near, delay_)->Read();
        });
        // Armed without waiting for the connect above, so several clients can be connecting at a
        // time.
        Accept();
    });
}

}  // namespace kelt::loadtest
