/*
 * Serves static files over HTTP on loopback through libmicrohttpd. Start resolves the permitted
 * folders into a Roots object and hands its address to the daemon, whose threads call Serve for
 * the requests. Serve turns the request path into a real file with ResolveWebPath and queues the
 * open file as the answer. The threads share Roots without a lock because they only read it, and
 * it must outlive the daemon, so Stop ends the daemon before freeing it.
 */
#include "hall/hall_web.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace kelt::hall {

namespace {

// Request heads of our clients are a few hundred bytes; this bounds what one connection may
// make the server hold.
constexpr size_t kConnectionMemory = 16 * 1024;

// realpath needs an existing target, so a missing file gives "", which Inside then refuses.
std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : std::string();
}

// The '/' test keeps out neighbours that share a prefix: "/srv/web" takes "/srv/web/a.txt" but not
// "/srv/website/a.txt". The folder itself does not count as inside.
bool Inside(const std::string& path, const std::string& folder) {
    return !folder.empty() && path.size() > folder.size() &&
           path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Compares the end of the path, case included, so "a.PNG" falls through to the general type. The
// order of the table does not matter for .htm and .html: the last four characters of "a.html" are
// "html", not ".htm".
const char* ContentType(std::string_view path) {
    struct Type {
        std::string_view extension;
        const char* type;
    };
    static constexpr std::array<Type, 12> kTypes = {{
        {".txt", "text/plain; charset=gbk"},
        {".htm", "text/html; charset=utf-8"},
        {".html", "text/html; charset=utf-8"},
        {".css", "text/css"},
        {".js", "text/javascript"},
        {".png", "image/png"},
        {".gif", "image/gif"},
        {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"},
        {".bmp", "image/bmp"},
        {".ico", "image/x-icon"},
        {".svg", "image/svg+xml"},
    }};
    for (const Type& t : kTypes) {
        if (path.size() >= t.extension.size() &&
            path.compare(path.size() - t.extension.size(), t.extension.size(), t.extension) == 0) {
            return t.type;
        }
    }
    return "application/octet-stream";
}

// Sends a status without a body. Queuing takes its own reference to the response, so the destroy
// call only gives up ours. MHD_NO tells the library to close the connection.
MHD_Result Reply(MHD_Connection* connection, unsigned status, const char* allow = nullptr) {
    MHD_Response* response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    if (!response) {
        return MHD_NO;
    }
    if (allow) {
        MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, allow);
    }
    const MHD_Result result = MHD_queue_response(connection, status, response);
    MHD_destroy_response(response);
    return result;
}

}  // namespace

// root is what request paths are appended to; allowed is what the resolved result is checked
// against, and it holds root too.
struct CHallWebServer::Roots {
    std::string root;
    std::vector<std::string> allowed;
};

// Rebuilds the path part by part, then checks where it really leads. "//rules//kelt.html" becomes
// "/rules/kelt.html" below root, and "/skin/kelt/" becomes "/skin/kelt/index.html". "/skin/kelt"
// without the last slash resolves to the folder itself, which Serve answers with 404.
std::string ResolveWebPath(const std::string& root, const std::vector<std::string>& allowed,
                           const std::string& path) {
    // A zero byte would end the C string given to realpath early, so the file looked up would
    // differ from the path checked here.
    if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) {
        return {};
    }
    std::string relative;
    size_t at = 0;
    while (at < path.size()) {
        while (at < path.size() && path[at] == '/') {
            ++at;  // the client joins host and path with '/', and the path has its own
        }
        // For the last part find gives npos, which min turns into the end of the path.
        const size_t end = std::min(path.find('/', at), path.size());
        const std::string_view part(path.data() + at, end - at);
        if (part == "." || part == "..") {
            return {};
        }
        if (!part.empty()) {
            relative += '/';
            relative += part;
        }
        at = end;
    }
    std::string file = root + relative;
    if (relative.empty() || path.back() == '/') {
        file += "/index.html";
    }
    // The part check above cannot see links, so the folder test has to run on the resolved path.
    const std::string resolved = RealPath(file);
    for (const std::string& folder : allowed) {
        if (Inside(resolved, folder)) {
            return resolved;
        }
    }
    return {};
}

namespace {

MHD_Result Serve(void* context, MHD_Connection* connection, const char* url, const char* method,
                 const char*, const char*, size_t*, void**) {
    const auto& roots = *static_cast<const CHallWebServer::Roots*>(context);
    if (std::strcmp(method, MHD_HTTP_METHOD_GET) != 0 &&
        std::strcmp(method, MHD_HTTP_METHOD_HEAD) != 0) {
        return Reply(connection, MHD_HTTP_METHOD_NOT_ALLOWED, "GET, HEAD");
    }
    // Answered before a body is read, so a body is never taken in.
    const char* length =
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND, MHD_HTTP_HEADER_CONTENT_LENGTH);
    // "Content-Length: 0" passes. A transfer encoding announces a body without a length, so its
    // presence alone is enough to refuse.
    if ((length && std::strtoull(length, nullptr, 10) > 0) ||
        MHD_lookup_connection_value(connection, MHD_HEADER_KIND,
                                    MHD_HTTP_HEADER_TRANSFER_ENCODING)) {
        return Reply(connection, MHD_HTTP_CONTENT_TOO_LARGE);
    }
    const std::string file = ResolveWebPath(roots.root, roots.allowed, url);
    const int fd = file.empty() ? -1 : ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    struct stat st {};
    // Opening a folder for reading succeeds, hence the test for a regular file. fstat asks the
    // open descriptor, so type and size belong to the very file that is sent.
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        if (fd >= 0) {
            ::close(fd);
        }
        return Reply(connection, MHD_HTTP_NOT_FOUND);
    }
    MHD_Response* response =
        MHD_create_response_from_fd(static_cast<uint64_t>(st.st_size), fd);  // owns fd now
    if (!response) {
        ::close(fd);
        return MHD_NO;
    }
    // The type follows the resolved name: a link "a.txt" to "b.html" goes out as HTML.
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, ContentType(file));
    // HEAD takes this path too; the library then sends the headers without the body.
    const MHD_Result result = MHD_queue_response(connection, MHD_HTTP_OK, response);
    MHD_destroy_response(response);
    return result;
}

}  // namespace

CHallWebServer::CHallWebServer() = default;
CHallWebServer::~CHallWebServer() {
    Stop();
}

bool CHallWebServer::Start(const std::string& root, int port, std::string* error) {
    HallWebOptions options;
    options.root = root;
    options.port = port;
    return Start(options, error);
}

// Stops a running server first, so it can be called again with other options. The new Roots stays
// in a local until the end, so a failed start leaves roots_ empty.
bool CHallWebServer::Start(const HallWebOptions& o, std::string* error) {
    Stop();
    auto roots = std::make_unique<Roots>();
    roots->root = RealPath(o.root);
    if (roots->root.empty()) {
        *error = "web root not found: " + o.root;
        return false;
    }
    roots->allowed.push_back(roots->root);
    // Unlike the root, a data tree that cannot be resolved is no error; links into it are then
    // just not served.
    const std::string dataTree = o.dataTree.empty() ? std::string() : RealPath(o.dataTree);
    if (!dataTree.empty()) {
        roots->allowed.push_back(dataTree);
    }
    // The daemon binds to this address, which is what keeps it on loopback; the port argument
    // alone would listen on every interface.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(o.port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    daemon_ = MHD_start_daemon(
        MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_EPOLL, static_cast<uint16_t>(o.port), nullptr,
        nullptr, &Serve, roots.get(), MHD_OPTION_SOCK_ADDR, &address, MHD_OPTION_THREAD_POOL_SIZE,
        static_cast<unsigned>(o.workers), MHD_OPTION_CONNECTION_LIMIT,
        static_cast<unsigned>(o.maxConnections), MHD_OPTION_CONNECTION_TIMEOUT,
        static_cast<unsigned>(o.idleSeconds), MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
        MHD_OPTION_END);
    if (!daemon_) {
        *error = "cannot listen for the web pages";
        return false;
    }
    // With port 0 the system chooses, so the real number has to be asked of the daemon.
    const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
    port_ = info ? info->port : 0;
    if (port_ <= 0) {
        Stop();
        *error = "cannot listen for the web pages";
        return false;
    }
    // The move hands over ownership but leaves the object in place, so the pointer the daemon
    // holds stays valid.
    roots_ = std::move(roots);
    return true;
}

void CHallWebServer::Stop() {
    if (daemon_) {
        // Returns once the daemon's threads have ended, so no Serve call can still be reading
        // Roots when it is freed below. Clearing the pointer lets Stop run again, as it does from
        // the destructor.
        MHD_stop_daemon(daemon_);
        daemon_ = nullptr;
    }
    roots_.reset();
}

// Gives a usable address only after a successful Start; before the first one the port is 0.
std::string CHallWebServer::BaseAddress() const {
    return "http://127.0.0.1:" + std::to_string(port_);
}

}  // namespace kelt::hall
