/*
 * Serves operator commands over a local socket. Listen prepares the socket file and starts an
 * accept loop that runs on the io_context until Stop closes the acceptor. An accepted peer must
 * first pass a user check; it then gets a Session, which lives only as long as a pending handler
 * holds it. The session reads one line, hands it to Execute and writes back the string it returns.
 * Execute takes the line apart word by word, reads counters and user records from the server
 * directly, and passes work on tables to ForTables as lambdas.
 */
#include "server/admin_channel.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/gbk.h"
#include "platform/private_sockets.h"
#include "protocol/codes.h"
#include "protocol/records/byte_cursor.h"
#include "protocol/records/notifications.h"
#include "server/game_server.h"

namespace kelt::server {

namespace {

using asio::local::stream_protocol;
using namespace kelt::protocol;

// The kernel reports the user of the process that connected, so the peer does not supply it
// itself. A failed call counts as a refusal. Root is refused as well unless the server runs as
// root: uid 0 differs from, say, 1000.
bool PeerIsOwner(int fd) {
    ucred cred{};
    socklen_t length = sizeof cred;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &length) == 0 && length == sizeof cred &&
           cred.uid == geteuid();
}

// The line as the log shows it: control characters could forge log lines.
std::string Printable(const std::string& line) {
    std::string out = line;
    for (char& c : out) {
        // The cast matters where char is signed: a UTF-8 byte such as 0xC3 would be negative
        // there, count as below 0x20 and be blanked.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            c = ' ';
        }
    }
    return out;
}

// "all" or a table number from 1 to count; -1 for all, -2 when it is neither.
int32_t ParseTable(const std::string& word, int32_t count) {
    if (word == "all") {
        return -1;
    }
    char* end = nullptr;
    const long n = std::strtol(word.c_str(), &end, 10);
    // strtol turns a number too large for long into LONG_MAX, which the range check rejects. With
    // count 8, "3" gives index 2, while "0", "9" and "3x" give -2.
    if (word.empty() || *end != '\0' || n < 1 || n > count) {
        return -2;
    }
    return static_cast<int32_t>(n - 1);
}

std::string RestOf(std::istringstream& in) {
    std::string rest;
    // Takes what follows the words already extracted, so inner spaces survive: after "text 2", the
    // rest " a  b" becomes "a  b". Nothing but spaces gives an empty string.
    std::getline(in, rest);
    const auto first = rest.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : rest.substr(first);
}

}  // namespace

class CAdminChannel::Session : public std::enable_shared_from_this<Session> {
public:
    Session(stream_protocol::socket socket, CAdminChannel& channel)
        : socket_(std::move(socket)), channel_(channel), input_(kMaxLine) {}

    void Start() {
        auto self = shared_from_this();
        // The handler's self keeps the session alive, since Accept does not hold on to it. The
        // read fails with not_found once kMaxLine bytes contain no line break.
        asio::async_read_until(
            socket_, input_, '\n',
            [self](const asio::error_code& ec, std::size_t length) { self->OnLine(ec, length); });
    }

private:
    void OnLine(const asio::error_code& ec, std::size_t length) {
        // With an empty answer Reply starts no write, so the last reference goes with this handler
        // and the socket closes without a word.
        if (ec) {
            // Too long, or the peer went away before a whole line.
            Reply(ec == asio::error::not_found ? "error command too long" : std::string());
            return;
        }
        // length counts the line break, hence the 1 taken off: "flag 2" with its break is 7 bytes
        // and gives 6 characters. Bytes past the break are ignored.
        std::string line(asio::buffers_begin(input_.data()),
                         asio::buffers_begin(input_.data()) + static_cast<long>(length) - 1);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        Reply(channel_.Execute(line));
    }

    void Reply(std::string answer) {
        if (answer.empty()) {
            return;
        }
        // The write still reads the text after this call has returned, so it must live in the
        // session and not in a local.
        answer_ = std::move(answer) + "\n";
        auto self = shared_from_this();
        asio::async_write(
            socket_, asio::buffer(answer_), [self](const asio::error_code&, std::size_t) {
                asio::error_code ignored;
                self->socket_.shutdown(stream_protocol::socket::shutdown_both, ignored);
            });
    }

    stream_protocol::socket socket_;
    CAdminChannel& channel_;
    asio::streambuf input_;
    std::string answer_;
};

CAdminChannel::CAdminChannel(asio::io_context& io, CGameServer& server)
    : io_(io), server_(server), acceptor_(io) {}

CAdminChannel::~CAdminChannel() {
    Stop();
}

platform::Status CAdminChannel::Listen(const std::string& path) {
    // A path without a slash, or one directly under the root, gives an empty folder and is refused
    // below.
    const std::string folder =
        path.substr(0, path.rfind('/') == std::string::npos ? 0 : path.rfind('/'));
    struct stat st {};
    // lstat does not follow a symbolic link, so a link to a folder is refused too. The mask 077
    // picks the bits of group and others: 0750 leaves 050 and is refused, 0700 leaves 0.
    if (folder.empty() || lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        return platform::Status::Fail(
            "admin socket folder must be this user's own with mode 0700: " + folder);
    }
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode) || st.st_uid != geteuid()) {
            return platform::Status::Fail("admin socket path is taken by something else: " + path);
        }
        ::unlink(path.c_str());  // a stale socket of an earlier run
    }
    asio::error_code ec;
    // bind creates the file, so the mask must deny group and others before it runs; chmod alone
    // would come too late. The mask belongs to the whole process and is restored on failure too.
    const mode_t old = ::umask(077);
    acceptor_.open(stream_protocol(), ec);
    if (!ec) {
        acceptor_.bind(stream_protocol::endpoint(path), ec);
    }
    ::umask(old);
    if (!ec) {
        acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        // The message is built first because close overwrites ec.
        const std::string why = "admin socket " + path + ": " + ec.message();
        acceptor_.close(ec);
        return platform::Status::Fail(why);
    }
    ::chmod(path.c_str(), 0600);
    path_ = path;
    Accept();
    return {};
}

void CAdminChannel::Stop() {
    // An open acceptor stands for a successful Listen, so a second Stop, such as the destructor's,
    // does nothing and cannot remove a file made at that path since.
    if (acceptor_.is_open()) {
        asio::error_code ignored;
        acceptor_.close(ignored);
        ::unlink(path_.c_str());
    }
}

void CAdminChannel::Accept() {
    acceptor_.async_accept([this](const asio::error_code& ec, stream_protocol::socket socket) {
        // The order of the tests matters: operation_aborted may be delivered when the channel is
        // already gone, and acceptor_ must not be read then.
        if (ec == asio::error::operation_aborted || !acceptor_.is_open()) {
            return;
        }
        if (!ec) {
            if (PeerIsOwner(socket.native_handle())) {
                std::make_shared<Session>(std::move(socket), *this)->Start();
            } else {
                std::fprintf(stderr, "kelt-server: admin: refused a peer of another user\n");
            }
        }
        Accept();
    });
}

std::string CAdminChannel::Execute(const std::string& line) {
    std::fprintf(stderr, "kelt-server: admin: %s\n", Printable(line).c_str());
    std::istringstream in(line);
    std::string command;
    in >> command;
    const int32_t count = server_.TableCount();
    if (command == "counters") {
        // Each figure is loaded on its own, so while deals run they need not belong to one
        // instant.
        const TableCounters& c = server_.Counters();
        std::ostringstream out;
        out << "ok tables " << count << " connections " << server_.ConnectionCount()
            << " deals_started " << c.dealsStarted.load() << " deals_settled "
            << c.dealsSettled.load() << " deals_aborted " << c.dealsAborted.load()
            << " store_failures " << c.storeFailures.load() << " socket_writes "
            << c.socketWrites.load();
        return out.str();
    }
    std::string target;
    in >> target;
    if (command == "standing") {
        // A user's record as the store holds it (kelt-local tells its user his score so).
        char* end = nullptr;
        // The range is checked before the cast to 32 bits; otherwise 4294967297 could be cut down
        // to user 1.
        const long id = std::strtol(target.c_str(), &end, 10);
        UserRecord u;
        if (target.empty() || *end != '\0' || id <= 0 || id > INT32_MAX ||
            !server_.Store().FindUser(static_cast<int32_t>(id), &u)) {
            return "error no user " + target;
        }
        std::ostringstream out;
        out << "ok standing " << u.user_id << " points " << u.points << " silver " << u.silver
            << " name " << Printable(u.name);
        return out.str();
    }
    // Each command judges this result itself, so an unknown command gets its own error and not one
    // about the table.
    const int32_t table = ParseTable(target, count);
    if (command == "text" || command == "hall" || command == "flag") {
        if (table == -2) {
            return "error no table " + target + " (all, or 1 to " + std::to_string(count) + ")";
        }
        // flag takes no argument and goes out with these defaults: its own id and no data.
        int32_t id = GN_TABLE_FLAG;
        std::vector<uint8_t> data;
        if (command == "text") {
            const std::string text = RestOf(in);
            std::string gbk;
            if (text.empty() || !platform::Utf8ToGbk(text, gbk)) {
                return "error the text is empty or not UTF-8 that GBK can hold";
            }
            LimitNote note;
            note.text = platform::CutGbk(gbk, 255);
            id = GN_SERVER_TEXT;
            data = note.Encode(GN_SERVER_TEXT);
        } else if (command == "hall") {
            std::string word;
            in >> word;
            char* end = nullptr;
            const long value = std::strtol(word.c_str(), &end, 10);
            if (word.empty() || *end != '\0' || value < INT32_MIN || value > INT32_MAX) {
                return "error hall needs an integer value";
            }
            id = GN_HALL_MESSAGE;
            data = ByteWriter(4).I32At(0, static_cast<int32_t>(value)).Take();
        }
        // id and data are captured by value, so the lambda does not depend on this function's
        // locals. table is -1 or counts from 0 here, while the answer repeats the number as typed.
        server_.ForTables(table, [id, data](CGameTable& t) { t.Announce(id, data); });
        return "ok " + command + " sent to " + (table < 0 ? "all tables" : "table " + target);
    }
    if (command == "close") {
        // Both -1 and -2 end here, so "close all" is refused like a bad number.
        if (table < 0) {
            return "error close needs one table number, 1 to " + std::to_string(count);
        }
        server_.ForTables(table, [](CGameTable& t) { t.CloseAfterDeal(); });
        return "ok table " + target + " closes after its deal";
    }
    return "error unknown command; commands: text, hall, flag, close, counters, standing";
}

std::string DefaultAdminSocketPath(int port) {
    return platform::AdminSocketPath(port);
}

}  // namespace kelt::server
