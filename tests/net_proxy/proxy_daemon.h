#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/loopback.h"

extern char** environ;

using kelt::platform::CanConnectLoopback;
using kelt::platform::FreeLoopbackPort;

// A proxy server from the system, run in the foreground for one test and stopped after it.
class ProxyDaemon {
public:
    ProxyDaemon(std::vector<std::string> argv, int port) : port_(port) {
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        for (int i = 0; i < 100 && pid_ > 0 && !CanConnectLoopback(port_); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    ~ProxyDaemon() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool Running() const { return pid_ > 0 && CanConnectLoopback(port_); }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_;
};

inline bool HaveProgram(const char* path) {
    return ::access(path, X_OK) == 0;
}

inline std::filesystem::path WriteTempFile(const std::string& name, const std::string& text) {
    const auto dir =
        std::filesystem::temp_directory_path() / ("kelt-proxy-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    std::ofstream(path) << text;
    return path;
}
