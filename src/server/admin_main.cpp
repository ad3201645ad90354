// kelt-admin: the operator's tool for a running kelt-server. Usage:
//   kelt-admin (--socket PATH | --port N) COMMAND [ARGUMENTS...]
// COMMAND is one of text, hall, flag, close, counters, standing (see admin_channel.h). Prints the
// server's answer; exits 0 when it begins with "ok".
#include <asio.hpp>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "server/admin_channel.h"

// Exits 2 for a command that does not fit one line, and 1 when the server cannot be reached, gives
// no answer or gives one that does not begin with "ok".
int main(int argc, char** argv) {
    std::string path;
    int port = 0;
    std::vector<std::string> command;
    kelt::platform::CCommandLine commandLine({
        .program = "kelt-admin",
        .synopses = {"(--socket PATH | --port N) COMMAND [ARGUMENTS...]"},
        .summary = "Sends one command to a running kelt-server over its control socket and prints "
                   "the answer; exits 0 when the answer begins with \"ok\".",
        .notes =
            {"Commands:\n"
             "  text all|TABLE TEXT       a server text to the table(s) after their deal; the "
             "players leave\n"
             "  hall all|TABLE VALUE      a hall message with an integer\n"
             "  flag all|TABLE            the table flag (no partner this deal)\n"
             "  close TABLE               the table ends after its running deal\n"
             "  counters                  the server's figures\n"
             "  standing USER             the user's points and silver as stored",
             "The socket belongs to the server's user alone; run kelt-admin as that user, "
             "e.g. sudo -u kelt kelt-admin --socket /run/kelt-server-1/admin counters."},
    });
    // The parser gets pointers to the locals above, which must outlive it. N starts at 1, so port
    // 0 can stand for an option not given.
    commandLine
        .Value("--socket", "PATH", "the server's control socket (its AdminSocket setting)",
               kelt::platform::StringInto(&path))
        .Value("--port", "N", "the default control socket of the server listening on port N",
               kelt::platform::IntInto(&port, 1, 65535))
        .Operands("COMMAND", "one of the commands below, with its arguments", &command);
    if (const auto exit = commandLine.Parse(argc, argv)) {
        return *exit;
    }
    // Equal truth values mean neither or both: with no option true meets true, with both options
    // false meets false.
    if (path.empty() == (port == 0)) {
        return commandLine.Refuse("give either --socket PATH or --port N");
    }
    if (path.empty()) {
        path = kelt::server::DefaultAdminSocketPath(port);
    }
    if (command.empty()) {
        return commandLine.Refuse("no COMMAND");
    }
    std::string line;
    for (const std::string& word : command) {
        // The shell has already removed quotes, but spaces inside a quoted word stay: the words
        // text, all and "a  b" become "text all a  b".
        line += (line.empty() ? "" : " ") + word;
    }
    // The server's buffer must also hold the line break added below: 4095 characters and the break
    // just fit. A break inside the text would end the command early, as the server runs only the
    // first line.
    if (line.find('\n') != std::string::npos ||
        line.size() >= kelt::server::CAdminChannel::kMaxLine) {
        std::fprintf(stderr, "kelt-admin: the command must be one line of less than 4096 bytes\n");
        return 2;
    }
    // Only blocking calls follow, so this context is never run.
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
        // The limit bounds how far answer may grow. After a failed write the read is skipped,
        // answer stays empty and the write's error is reported below.
        asio::read_until(socket, asio::dynamic_buffer(answer, 65536), '\n', ec);
    }
    // Bytes that arrived before an error are still printed; only an empty answer counts as none.
    if (answer.empty()) {
        std::fprintf(stderr, "kelt-admin: no answer from the server: %s\n", ec.message().c_str());
        return 1;
    }
    std::fputs(answer.c_str(), stdout);
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test.
    return answer.rfind("ok", 0) == 0 ? 0 : 1;
}
