#include "xvfb_display.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace kelt::test {

namespace {
constexpr int kFirstDisplay = 120;
constexpr int kDisplays = 60;

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// The X server that holds display n, by its lock file (the pid as text); 0 when none does.
pid_t LockHolder(int n) {
    std::ifstream lock("/tmp/.X" + std::to_string(n) + "-lock");
    long pid = 0;
    return lock >> pid ? static_cast<pid_t>(pid) : 0;
}
}  // namespace

std::string FindProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path != nullptr ? path : "/usr/bin:/bin");
    std::string folder;
    while (std::getline(folders, folder, ':')) {
        const std::string candidate = folder + "/" + name;
        // An empty PATH entry is passed over, so a program in the working directory is not picked
        // up through it.
        if (!folder.empty() && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return {};
}

CXvfbDisplay::~CXvfbDisplay() {
    if (server_.IsStarted() && server_.IsRunning()) {
        // SIGTERM lets Xvfb remove its socket and lock file; files left behind would make a later
        // Start pass over this number.
        server_.Kill(SIGTERM);
        if (!server_.Wait(5000)) {
            server_.Kill(SIGKILL);
            server_.Wait(2000);
        }
    }
}

bool CXvfbDisplay::Start(std::string* why) {
    const std::string xvfb = FindProgram("Xvfb");
    if (xvfb.empty()) {
        *why = "Xvfb is not installed (Debian package xvfb)";
        return false;
    }
    platform::ProcessOptions options;
    options.quietOutput = true;
    // KELT_XVFB_SCREEN (e.g. 1920x1080x24) to look at windows at another screen size.
    const char* screen = std::getenv("KELT_XVFB_SCREEN");
    const std::string geometry = screen != nullptr ? screen : "1280x1024x24";
    // A display another program holds makes Xvfb end at once: the next one is tried.
    for (int n = kFirstDisplay; n < kFirstDisplay + kDisplays; ++n) {
        const std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
        if (Exists(socket) || Exists("/tmp/.X" + std::to_string(n) + "-lock")) {
            continue;
        }
        if (!server_.Start(
                xvfb,
                {":" + std::to_string(n), "-screen", "0", geometry, "-nolisten", "tcp", "-noreset"},
                options, why)) {
            return false;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Another test may have started a server on the same display a moment before: its
        // socket would do for ours while ours ends, so the lock must name ours.
        while (server_.IsRunning() && std::chrono::steady_clock::now() < end) {
            if (Exists(socket) && LockHolder(n) == server_.Pid()) {
                name_ = ":" + std::to_string(n);
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (server_.IsRunning()) {
            server_.Kill(SIGKILL);
            server_.Wait(2000);
            *why = "Xvfb did not come up on :" + std::to_string(n);
            return false;
        }
    }
    *why = "no free X display for Xvfb";
    return false;
}

}  // namespace kelt::test
