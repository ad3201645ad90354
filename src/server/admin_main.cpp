// kelt-admin: the operator's tool for a running kelt-server. Usage:
//   kelt-admin (--socket PATH | --port N) COMMAND [ARGUMENTS...]
// COMMAND is one of text, hall, flag, close, counters (see admin_channel.h). Prints the
// server's answer; exits 0 when it begins with "ok".
#include <asio.hpp>
#include <cstdio>
#include <cstring>
#include <string>

#include "server/admin_channel.h"

namespace {

// Returns 2 so that a wrong call can be told from the 1 that main gives for a failed connection or
// an "error" answer.
int Usage() {
    std::fprintf(stderr,
                 "usage: kelt-admin (--socket PATH | --port N) COMMAND [ARGUMENTS...]\n"
                 "  text all|TABLE TEXT    a server text to the table(s) after their deal; the "
                 "players leave\n"
                 "  hall all|TABLE VALUE   a hall message with an integer\n"
                 "  flag all|TABLE         the table flag (no partner this deal)\n"
                 "  close TABLE            the table ends after its running deal\n"
                 "  counters               the server's figures\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    std::string path;
    int i = 1;
    if (i + 1 < argc && std::strcmp(argv[i], "--socket") == 0) {
        path = argv[i + 1];
        i += 2;
    } else if (i + 1 < argc && std::strcmp(argv[i], "--port") == 0) {
        path = kelt::server::DefaultAdminSocketPath(std::atoi(argv[i + 1]));
        i += 2;
    }
    // The path is empty when neither option came first with a value, or when the default folder
    // could not be prepared. The second test catches a missing command.
    if (path.empty() || i >= argc) {
        return Usage();
    }
    std::string line;
    for (; i < argc; ++i) {
        // The shell has already split the words, so they are joined again with single spaces. Runs
        // of spaces survive only inside a quoted argument.
        line += (line.empty() ? "" : " ") + std::string(argv[i]);
    }
    // The server stops at the first line break, so one inside the command would cut it short. The
    // size must leave room for the break added below: 4095 bytes plus one just fill the server's
    // 4096-byte buffer.
    if (line.find('\n') != std::string::npos ||
        line.size() >= kelt::server::CAdminChannel::kMaxLine) {
        std::fprintf(stderr, "kelt-admin: the command must be one line of less than 4096 bytes\n");
        return 2;
    }
    asio::io_context io;
    asio::local::stream_protocol::socket socket(io);
    asio::error_code ec;
    socket.connect(asio::local::stream_protocol::endpoint(path), ec);
    if (ec) {
        std::fprintf(stderr, "kelt-admin: cannot reach the server at %s: %s\n", path.c_str(),
                     ec.message().c_str());
        return 1;
    }
    line += '\n';
    asio::write(socket, asio::buffer(line), ec);
    std::string answer;
    if (!ec) {
        asio::read_until(socket, asio::dynamic_buffer(answer, 65536), '\n', ec);
    }
    // Tests the text and not the error code, so an answer that broke off before its line break is
    // still printed. After a failed write it is empty as well.
    if (answer.empty()) {
        std::fprintf(stderr, "kelt-admin: no answer from the server: %s\n", ec.message().c_str());
        return 1;
    }
    std::fputs(answer.c_str(), stdout);
    // rfind with position 0 can match only at the very start, so an "ok" later in an error text
    // does not count.
    return answer.rfind("ok", 0) == 0 ? 0 : 1;
}
