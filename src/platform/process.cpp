/*
 * Starts programs in two ways: Start spawns a child that the object keeps and must reap, while
 * StartDetached forks twice so that init reaps the program. Both lay out argv and envp in
 * ExecArrays first. For a kept child, Wait does the reaping and stores the outcome in reaped_ and
 * status_; IsRunning is a Wait of zero time, and Kill asks IsRunning before it signals. The
 * functions at the end read /proc.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace kelt::platform {
namespace {

// argv and envp for exec, built before any fork so that the child only calls
// async-signal-safe functions.
struct ExecArrays {
    std::vector<std::string> strings;
    std::vector<char*> argv;
    std::vector<std::string> envStrings;
    std::vector<char*> envp;

    // Each string vector is filled completely before pointers into it are taken: a later insertion
    // could move the strings and leave argv or envp dangling. The object must stay alive until the
    // spawn or exec is done.
    ExecArrays(const std::string& program, const std::vector<std::string>& args,
               const std::vector<std::string>& extraEnv) {
        strings.push_back(program);
        strings.insert(strings.end(), args.begin(), args.end());
        for (auto& s : strings) {
            argv.push_back(s.data());
        }
        argv.push_back(nullptr);
        for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
            const std::string_view entry(*e);
            const auto name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const auto& extra : extraEnv) {
                // With an extra "PATH=/x", an inherited "PATH=/bin" is left out here and the new
                // entry is appended below; "PATHS=1" stays, since whole names are compared.
                if (std::string_view(extra).substr(0, extra.find('=')) == name) {
                    replaced = true;
                }
            }
            if (!replaced) {
                envStrings.emplace_back(entry);
            }
        }
        envStrings.insert(envStrings.end(), extraEnv.begin(), extraEnv.end());
        for (auto& s : envStrings) {
            envp.push_back(s.data());
        }
        envp.push_back(nullptr);
    }
};

void SetError(std::string* error, int code) {
    if (error != nullptr) {
        *error = std::strerror(code);
    }
}

// An exit with 3 gives 3; death by SIGKILL (9) gives 128 + 9 = 137.
int ExitCodeOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

}  // namespace

CProcess::~CProcess() {
    CloseDescriptor();
}

CProcess::CProcess(CProcess&& other) noexcept
    : pid_(other.pid_), pidfd_(other.pidfd_), reaped_(other.reaped_), status_(other.status_) {
    // With pid_ at -1 the source counts as not started, and its destructor cannot close the
    // descriptor now held here.
    other.pid_ = -1;
    other.pidfd_ = -1;
}

CProcess& CProcess::operator=(CProcess&& other) noexcept {
    if (this != &other) {
        CloseDescriptor();
        pid_ = other.pid_;
        pidfd_ = other.pidfd_;
        reaped_ = other.reaped_;
        status_ = other.status_;
        other.pid_ = -1;
        other.pidfd_ = -1;
    }
    return *this;
}

void CProcess::CloseDescriptor() {
    if (pidfd_ >= 0) {
        close(pidfd_);
        pidfd_ = -1;
    }
}

bool CProcess::Start(const std::string& program, const std::vector<std::string>& args,
                     const ProcessOptions& options, std::string* error) {
    ExecArrays arrays(program, args, options.environment);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!options.workingDir.empty()) {
        // File actions run in the child in the order added, so a relative outputFile or program is
        // resolved from workingDir.
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDir.c_str());
    }
    if (options.quietOutput) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    } else if (!options.outputFile.empty()) {
        posix_spawn_file_actions_addopen(&actions, 1, options.outputFile.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
    }
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, arrays.argv.data(),
                               arrays.envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        SetError(error, rc);
        return false;
    }
    // Reached once the spawn has succeeded, so a failed Start leaves the handle to an earlier
    // child as it was.
    CloseDescriptor();
    pid_ = pid;
    reaped_ = false;
    status_ = 0;
    // Without pidfd (kernels before 5.3) Wait falls back to polling waitpid.
    const long fd = syscall(SYS_pidfd_open, pid, 0);
    pidfd_ = fd >= 0 ? static_cast<int>(fd) : -1;
    if (pidfd_ >= 0) {
        fcntl(pidfd_, F_SETFD, FD_CLOEXEC);
    }
    return true;
}

// A negative timeout blocks inside waitpid; otherwise waitpid just checks and the sleeping is done
// further down, so a timeout of 0 makes one check. False stands for a timeout, a waitpid error or
// an object without a child.
bool CProcess::Wait(int timeoutMs, int* exitCode) {
    if (pid_ <= 0) {
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // A child already reaped is answered from status_, as its number may belong to another process
    // by now.
    while (!reaped_) {
        const pid_t r = waitpid(pid_, &status_, timeoutMs < 0 ? 0 : WNOHANG);
        if (r == pid_) {
            reaped_ = true;
            break;
        }
        if (r < 0 && errno != EINTR) {
            return false;
        }
        if (timeoutMs >= 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            if (pidfd_ >= 0) {
                // Sleeps until the child ends or the time is up; the loop then reaps.
                pollfd p{pidfd_, POLLIN, 0};
                // The cast dropped the fraction: 2.7 ms left counts as 2, and adding 1 sleeps 3
                // ms, past the deadline instead of just short of it. The result is not needed,
                // because the loop asks waitpid again.
                poll(&p, 1, static_cast<int>(left.count()) + 1);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
    if (exitCode != nullptr) {
        *exitCode = ExitCodeOf(status_);
    }
    return true;
}

bool CProcess::IsRunning() {
    return pid_ > 0 && !Wait(0);
}

bool CProcess::Kill(int signal) {
    // Reaps a child that has ended, so that the signal does not go to a reused number; an unreaped
    // child still holds its own.
    if (!IsRunning()) {
        return false;
    }
    return kill(pid_, signal) == 0;
}

void StopProcesses(const std::vector<CProcess*>& processes, int graceMs) {
    for (CProcess* p : processes) {
        if (p->IsStarted() && p->IsRunning()) {
            p->Kill(SIGTERM);
        }
    }
    // The grace time starts anew with each Wait: three children that ignore SIGTERM, with graceMs
    // 1000, take about 3 s in all. A negative graceMs would wait without limit.
    for (CProcess* p : processes) {
        if (p->IsStarted() && !p->Wait(graceMs)) {
            p->Kill(SIGKILL);
            p->Wait(2000);
        }
    }
}

bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                   const ProcessOptions& options, std::string* error) {
    ExecArrays arrays(program, args, options.environment);
    int report[2];
    // Carries the outcome of the exec: a successful execve closes the write end, so the parent
    // reads end of file, while a failure sends errno as an int.
    if (pipe2(report, O_CLOEXEC) != 0) {
        SetError(error, errno);
        return false;
    }
    const int devNull = options.quietOutput ? open("/dev/null", O_WRONLY | O_CLOEXEC) : -1;
    const char* workingDir = options.workingDir.empty() ? nullptr : options.workingDir.c_str();

    const pid_t middle = fork();
    if (middle < 0) {
        SetError(error, errno);
        close(report[0]);
        close(report[1]);
        if (devNull >= 0) {
            close(devNull);
        }
        return false;
    }
    if (middle == 0) {
        // The middle child leaves the caller's session and exits at once, so the program
        // is adopted by init and never becomes the caller's zombie.
        setsid();
        // The grandchild belongs to the new session without leading it, so opening a terminal does
        // not make that its controlling terminal.
        const pid_t grandchild = fork();
        if (grandchild == 0) {
            int code = 0;
            if (workingDir != nullptr && chdir(workingDir) != 0) {
                code = errno;
            }
            if (code == 0 && devNull >= 0 && (dup2(devNull, 1) < 0 || dup2(devNull, 2) < 0)) {
                code = errno;
            }
            if (code == 0) {
                execve(arrays.argv[0], arrays.argv.data(), arrays.envp.data());
                code = errno;
            }
            [[maybe_unused]] const ssize_t n = write(report[1], &code, sizeof code);
            // Unlike exit, this neither runs the caller's exit handlers nor flushes stdio buffers
            // copied by the fork.
            _exit(127);
        }
        if (grandchild < 0) {
            int code = errno;
            [[maybe_unused]] const ssize_t n = write(report[1], &code, sizeof code);
        }
        _exit(0);
    }
    // Must come before the read: while the parent itself held a write end, end of file would never
    // arrive.
    close(report[1]);
    if (devNull >= 0) {
        close(devNull);
    }
    int status = 0;
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    int code = 0;
    ssize_t n = 0;
    do {
        n = read(report[0], &code, sizeof code);
    } while (n < 0 && errno == EINTR);
    close(report[0]);
    if (n == static_cast<ssize_t>(sizeof code)) {
        SetError(error, code);
        return false;
    }
    return true;
}

// Climbs the parent links: if 40 started 50 and 30 started 40, then pid 50 matches ancestor 30 in
// the third round. The climb stops at 1, so init never matches as an ancestor.
bool IsProcessOrDescendant(pid_t pid, pid_t ancestor) {
    // A chain longer than this is a loop of reused numbers, not a family.
    for (int depth = 0; depth < 64 && pid > 1; ++depth) {
        if (pid == ancestor) {
            return true;
        }
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) {
            return false;
        }
        // "pid (name) state ppid ...": the name may hold spaces and parentheses.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) {
            return false;
        }
        // For "42 (a) b) S 17" the text after the last parenthesis is " S 17", so parent becomes
        // 17.
        std::istringstream rest(line.substr(close + 1));
        std::string state;
        pid_t parent = 0;
        if (!(rest >> state >> parent)) {
            return false;
        }
        pid = parent;
    }
    return false;
}

std::string GetOwnProgramPath() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) {
        return {};
    }
    // readlink writes no terminator, so the length it returned sets the end of the string.
    return std::string(path, static_cast<std::size_t>(n));
}

}  // namespace kelt::platform
