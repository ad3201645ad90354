#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace kelt::platform {

// How a program is started. Programs always get an argument vector: no shell ever sees
// the arguments, so no text of theirs can change what runs.
struct ProcessOptions {
    std::string workingDir;                // empty: the caller's
    std::vector<std::string> environment;  // "NAME=value" entries added to (or replacing in)
                                           // the caller's environment
    bool quietOutput = false;              // stdout and stderr to /dev/null
    std::string outputFile;                // else, when set: both appended to this file (0600)
};

// A started child process with a handle to wait for it or end it. Not copyable; moving
// hands the handle over. The destructor neither waits nor kills: a running child is left
// running and reaped by nobody but its owner's Wait (use Kill + Wait to end it).
// Waiting sleeps on a process descriptor (pidfd), so a waiter wakes only when the child ends.
class CProcess {
public:
    CProcess() = default;
    ~CProcess();
    CProcess(const CProcess&) = delete;
    CProcess& operator=(const CProcess&) = delete;
    CProcess(CProcess&& other) noexcept;
    CProcess& operator=(CProcess&& other) noexcept;

    // Starts `program` (a path; not looked up in PATH) with argv[0] = program followed by
    // `args`. False (with errno's text in *error when given) when it cannot be executed.
    bool Start(const std::string& program, const std::vector<std::string>& args,
               const ProcessOptions& options = {}, std::string* error = nullptr);

    pid_t Pid() const { return pid_; }
    bool IsStarted() const { return pid_ > 0; }

    // Waits at most timeoutMs (negative: without limit). True when the child has ended;
    // *exitCode gets its exit status, or 128 + signal number when a signal ended it.
    bool Wait(int timeoutMs, int* exitCode = nullptr);
    // True while the child has not ended (reaps it when it has).
    bool IsRunning();
    // Sends a signal (SIGTERM by default). False when there is no running child.
    bool Kill(int signal = 15);
    // A descriptor that polls readable once the child has ended, for waiting on several
    // children (and other descriptors) at once; -1 when there is none. Owned by this object.
    int EndedDescriptor() const { return pidfd_; }

private:
    void CloseDescriptor();

    pid_t pid_ = -1;
    int pidfd_ = -1;
    bool reaped_ = false;
    int status_ = 0;
};

// Ends the started ones among the given children: SIGTERM to all at once, then up to graceMs
// each to end, SIGKILL for the ones that did not.
void StopProcesses(const std::vector<CProcess*>& processes, int graceMs);

// Starts a program that outlives the caller and is never its child (it is reaped by the
// system), in a session of its own. False when it cannot be executed.
bool StartDetached(const std::string& program, const std::vector<std::string>& args,
                   const ProcessOptions& options = {}, std::string* error = nullptr);

// Whether `pid` is `ancestor` itself or one of its descendants (a program started through a
// wrapper script that did not exec it), as /proc tells it now.
bool IsProcessOrDescendant(pid_t pid, pid_t ancestor);

// The full path of the running program (/proc/self/exe).
std::string GetOwnProgramPath();

}  // namespace kelt::platform
