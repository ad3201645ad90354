#pragma once

#include <string>
#include <vector>

namespace kelt::testing {

// Runs argv[0] with its output and errors appended to outputPath, to its end or at most
// timeoutMs (then killed); the exit status, -1 when killed or not run.
int RunProgram(const std::vector<std::string>& argv, const std::string& outputPath, int timeoutMs);

// A PostgreSQL server of a test's own: a fresh cluster in a temporary folder, trusting its
// one user on loopback at a free port, stopped and removed when the object goes. Run as root
// (as on CI) the cluster belongs to "nobody", since PostgreSQL refuses to run as root.
class CPgCluster {
public:
    CPgCluster() = default;
    ~CPgCluster();
    CPgCluster(const CPgCluster&) = delete;
    CPgCluster& operator=(const CPgCluster&) = delete;

    // Empty when the server's programs are installed, else why the tests cannot run.
    static std::string Missing();

    bool Start(std::string* error);
    // A clean stop and start at the same port, dropping every connection.
    bool Restart();
    bool Stop();
    // A new database of the given name ([a-z0-9_]), and the target that reaches it.
    bool CreateDatabase(const std::string& name, std::string* error);
    std::string Url(const std::string& database) const;
    int Port() const { return port_; }

private:
    bool Control(const char* action, const char* mode);
    int Run(const std::vector<std::string>& args) const;

    std::string dir_;
    int port_ = 0;
    bool running_ = false;
};

// The test process's own cluster, started on first use and stopped when the process ends;
// null with the reason when it cannot start.
CPgCluster* ProcessCluster(std::string* error);

}  // namespace kelt::testing
