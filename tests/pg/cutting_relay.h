#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelt::testing {

// A loopback TCP relay in front of a test's database that can lose what the database says:
// armed, it swallows the next answer on any connection and cuts that connection, as a link
// that dies between the commit and its answer would; refusing, it closes every connection it
// takes. Each connection is relayed by a thread of its own.
class CCuttingRelay {
public:
    CCuttingRelay() = default;
    ~CCuttingRelay();
    CCuttingRelay(const CCuttingRelay&) = delete;
    CCuttingRelay& operator=(const CCuttingRelay&) = delete;

    // Listens on a free loopback port and relays to 127.0.0.1:port.
    bool Start(int port, std::string* error);
    int Port() const { return listenPort_; }

    // The next answer is swallowed and its connection cut; then the relay refuses new
    // connections for `refuseFor` (0: none).
    void CutAfterNextAnswer(std::chrono::milliseconds refuseFor = {});
    // How many answers were swallowed so far.
    int Cuts() const { return cuts_.load(); }

private:
    void Accept();
    void Pump(int client, int server);
    bool Refusing();

    int listener_ = -1;
    int listenPort_ = 0;
    int targetPort_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> armed_{false};
    std::atomic<int> cuts_{0};
    std::chrono::milliseconds refuseFor_{0};
    std::mutex lock_;
    std::chrono::steady_clock::time_point refuseUntil_{};
    std::thread acceptor_;
    std::vector<std::thread> pumps_;
};

}  // namespace kelt::testing
