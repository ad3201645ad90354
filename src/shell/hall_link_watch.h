#pragma once

#include <functional>
#include <memory>

#include "platform/event_loop.h"
#include "shell/hall_link.h"

namespace kelt::shell {

// What a client's event loop does for its hall watch: the GUI's Qt loop or a CEventLoop.
class IHallWatchLoop {
public:
    virtual ~IHallWatchLoop() = default;
    // Calls onReadable on the loop's thread whenever fd has something to read, until Unwatch.
    virtual void WatchReadable(int fd, std::function<void()> onReadable) = 0;
    virtual void Unwatch(int fd) = 0;
    // Runs task on the loop's thread after the running call has returned.
    virtual void Post(std::function<void()> task) = 0;
};

// A client's watch over its hall link: hands on each delivery as it arrives and asks for one
// hall check when the link closes itself because the hall hung up, failed or stopped taking
// frames, so that an idle client is never woken to ask. A link that never came up (or went
// before the watch began) is for the one check the client makes a second after its start.
class CHallLinkWatch {
public:
    CHallLinkWatch(CHallLinkClient& link, IHallWatchLoop& loop) : link_(link), loop_(loop) {}
    ~CHallLinkWatch();
    CHallLinkWatch(const CHallLinkWatch&) = delete;
    CHallLinkWatch& operator=(const CHallLinkWatch&) = delete;

    // deliver gets each deciphered delivery; checkHall is the hall watch (it ends the program
    // when the hall is gone), posted to the loop. What arrived before is read at once.
    void Start(CHallLinkClient::DeliveryHandler deliver, std::function<void()> checkHall);

private:
    void Read();
    void StopWatching();

    CHallLinkClient& link_;
    IHallWatchLoop& loop_;
    CHallLinkClient::DeliveryHandler deliver_;
    int fd_ = -1;                                            // watched
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);  // for what was posted
};

// The same on the event loop of the programs without Qt (the computer player).
class CEventLoopHallWatch : public IHallWatchLoop {
public:
    explicit CEventLoopHallWatch(platform::CEventLoop& loop) : loop_(loop) {}

    void WatchReadable(int fd, std::function<void()> onReadable) override;
    void Unwatch(int fd) override { loop_.UnwatchFd(fd); }
    void Post(std::function<void()> task) override { loop_.PostTask(std::move(task)); }

private:
    platform::CEventLoop& loop_;
};

}  // namespace kelt::shell
