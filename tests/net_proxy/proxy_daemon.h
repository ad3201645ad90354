/*
 * Starts real proxy servers for the tests and stops them again. Each Start function builds the
 * arguments, and for dante and tinyproxy a config file as well, then returns a ProxyDaemon that
 * owns the process. The constructor waits for the port but reports no failure, so a test must
 * check Running() before using the proxy. Destroying the object ends the server.
 */
#pragma once

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/loopback.h"
#include "platform/process.h"

using kelt::platform::CanConnectLoopback;
using kelt::platform::FreeLoopbackPort;

// A proxy server from the system, run in the foreground for one test and stopped after it.
class ProxyDaemon {
public:
    // A program that does not start, or a port that does not open within 5 seconds, goes
    // unreported here; Running() then tells.
    ProxyDaemon(const std::string& program, const std::vector<std::string>& args, int port)
        : port_(port) {
        kelt::platform::ProcessOptions options;
        options.quietOutput = true;
        if (process_.Start(program, args, options)) {
            kelt::platform::WaitForLoopbackPort(port_, 5000);
        }
    }
    ~ProxyDaemon() {
        // SIGTERM gets 5 seconds to work before SIGKILL. If the process never started or the
        // signal cannot be sent, there is nothing to wait for.
        if (process_.IsStarted() && process_.Kill(SIGTERM) && !process_.Wait(5000)) {
            process_.Kill(SIGKILL);
            process_.Wait(2000);
        }
    }
    ProxyDaemon(const ProxyDaemon&) = delete;
    ProxyDaemon& operator=(const ProxyDaemon&) = delete;

    // Both checks are needed: a live process may not be listening yet, and an open port may belong
    // to some other process.
    bool Running() { return process_.IsRunning() && CanConnectLoopback(port_); }
    int port() const { return port_; }

private:
    kelt::platform::CProcess process_;
    int port_;
};

inline bool HaveProgram(const char* path) {
    return ::access(path, X_OK) == 0;
}

inline std::filesystem::path WriteTempFile(const std::string& name, const std::string& text) {
    // The process id keeps parallel test programs apart; within one process, writing the same name
    // again replaces the file.
    const auto dir =
        std::filesystem::temp_directory_path() / ("kelt-proxy-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    // The temporary stream is closed at the end of this statement, so a daemon started next reads
    // the full text.
    std::ofstream(path) << text;
    return path;
}

// dante on 127.0.0.1:port, SOCKS 4 and SOCKS 5 without authentication.
inline std::unique_ptr<ProxyDaemon> StartDante(int port) {
    std::string config = "logoutput: stderr\ninternal: 127.0.0.1 port = " + std::to_string(port) +
                         "\nexternal: 127.0.0.1\nclientmethod: none\nsocksmethod: none\n";
    // The account lines are added just when the test runs as root, where dante can switch between
    // users.
    if (::geteuid() == 0) {
        config += "user.privileged: root\nuser.unprivileged: nobody\n";
    }
    config +=
        "client pass { from: 127.0.0.0/8 to: 0.0.0.0/0 }\n"
        "socks pass { from: 127.0.0.0/8 to: 0.0.0.0/0 command: connect }\n";
    const auto path = WriteTempFile("danted-" + std::to_string(port) + ".conf", config);
    return std::make_unique<ProxyDaemon>(
        "/usr/sbin/danted", std::vector<std::string>{"-f", path.string(), "-N", "1"}, port);
}

// microsocks on 127.0.0.1:port, SOCKS 5 with a user and a password.
inline std::unique_ptr<ProxyDaemon> StartMicrosocks(int port, const std::string& user,
                                                    const std::string& password) {
    return std::make_unique<ProxyDaemon>(
        "/usr/bin/microsocks",
        std::vector<std::string>{"-i", "127.0.0.1", "-p", std::to_string(port), "-u", user, "-P",
                                 password},
        port);
}

// tinyproxy on 127.0.0.1:port, HTTP CONNECT with Basic authentication; connectPort other
// than 0 is the only port it tunnels to.
inline std::unique_ptr<ProxyDaemon> StartTinyproxy(int port, const std::string& user,
                                                   const std::string& password,
                                                   int connectPort = 0) {
    std::string config = "Port " + std::to_string(port) +
                         "\nListen 127.0.0.1\nTimeout 600\nMaxClients 32\nAllow 127.0.0.1\n"
                         "BasicAuth " +
                         user + " " + password + "\n";
    if (connectPort != 0) {
        config += "ConnectPort " + std::to_string(connectPort) + "\n";
    }
    // The port in the name gives daemons on different ports separate config files.
    const auto path = WriteTempFile("tinyproxy-" + std::to_string(port) + ".conf", config);
    // With -d tinyproxy stays in the foreground, so the process held by ProxyDaemon is the server
    // itself and its signals reach it.
    return std::make_unique<ProxyDaemon>("/usr/bin/tinyproxy",
                                         std::vector<std::string>{"-d", "-c", path.string()}, port);
}
