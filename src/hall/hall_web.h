#pragma once

#include <memory>
#include <string>
#include <vector>

struct MHD_Daemon;

namespace kelt::hall {

// What the web server serves and how much a peer may cost it.
struct HallWebOptions {
    std::string root;      // the web folder
    std::string dataTree;  // the package's read-only data tree ("" when none): files of the
                           // root may be links into it
    int port = 0;          // on 127.0.0.1; 0 picks a free port
    int workers = 4;       // threads, each serving many connections at once
    int maxConnections = 256;
    int idleSeconds = 5;  // a connection that neither sends nor takes a byte this long is closed
};

// The platform's web pages on loopback: the notice file "/notify/game/<game id>.txt", the
// rules page "/rules/kelt.html", the advert page "/advert/window/<game id>/mk.htm" and the
// skin page "/skin/kelt/", served from a folder of static files (libmicrohttpd). It serves
// GET and HEAD only and reads no request body; a request's head is bounded by the
// connection's memory; a file is served only when its resolved path (links followed) lies
// inside the root or the data tree.
class CHallWebServer {
public:
    CHallWebServer();
    ~CHallWebServer();
    CHallWebServer(const CHallWebServer&) = delete;
    CHallWebServer& operator=(const CHallWebServer&) = delete;

    bool Start(const HallWebOptions& options, std::string* error);
    // Serves root on 127.0.0.1:port (0 picks a free port).
    bool Start(const std::string& root, int port, std::string* error);
    void Stop();
    int Port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string BaseAddress() const;

    struct Roots;  // the resolved folders a file may lie in

private:
    std::unique_ptr<Roots> roots_;
    MHD_Daemon* daemon_ = nullptr;
    int port_ = 0;
};

// The file a request path names below root (doubled slashes joined, "index.html" for a
// folder), or "" when the path is not one of ours: not absolute, with a "." or ".." part, or
// resolving (links followed) to a place outside every allowed folder. allowed holds resolved
// folders without their trailing '/'.
std::string ResolveWebPath(const std::string& root, const std::vector<std::string>& allowed,
                           const std::string& path);

}  // namespace kelt::hall
