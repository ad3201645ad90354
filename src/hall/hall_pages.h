#pragma once

#include <cstdint>
#include <string>

#include "hall/hall_web.h"

namespace kelt::hall {

struct HallPagesOptions {
    std::string webRoot;     // the folder the pages come from
    int httpPort = 0;        // 0 picks a free port
    std::string programDir;  // an installed game's data tree is found from here
    int32_t hallWindow = 0;  // names this game's allowed-domain file
};

// The hall's local web pages as its clients find them: the web server on loopback, its address
// in the platform ini (the clients open the rules and skin pages below it) and this game's
// allowed-domain file for the browser panes (removed again on Stop).
class CHallPages {
public:
    CHallPages() = default;
    ~CHallPages() { Stop(); }
    CHallPages(const CHallPages&) = delete;
    CHallPages& operator=(const CHallPages&) = delete;

    bool Start(const HallPagesOptions& options, std::string* error);
    void Stop();
    bool Running() const { return running_; }
    int Port() const { return web_.Port(); }
    std::string BaseAddress() const { return web_.BaseAddress(); }

private:
    void WriteDomainFile(int32_t hallWindow);

    CHallWebServer web_;
    std::string domainFile_;
    bool running_ = false;
};

}  // namespace kelt::hall
