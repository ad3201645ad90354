#pragma once

#include <memory>
#include <string>
#include <thread>

namespace httplib {
class Server;
}

namespace kelt::hall {

// The platform's web pages on loopback: the notice file "/notify/game/<game id>.txt", the
// rules page "/rules/kelt.html", the advert page "/advert/window/<game id>/mk.htm" and the
// skin page "/skin/kelt/", served from a folder of static files on its own thread.
class CHallWebServer {
public:
    CHallWebServer();
    ~CHallWebServer();
    CHallWebServer(const CHallWebServer&) = delete;
    CHallWebServer& operator=(const CHallWebServer&) = delete;

    // Serves root on 127.0.0.1:port (0 picks a free port).
    bool Start(const std::string& root, int port, std::string* error);
    void Stop();
    int Port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string BaseAddress() const;

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
};

}  // namespace kelt::hall
