#pragma once

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "net_namespaces.h"
#include "platform/process.h"

namespace kelt::cluster {

// The folder of the test's own program (where the platform's programs are built).
std::string OwnBinDir();
std::string ReadAll(const std::string& path);

// Runs the call on a thread that entered the namespace, so that its sockets are made there.
template <typename Call>
auto InNamespace(const std::string& path, Call call) {
    decltype(call()) result{};
    std::thread([&] {
        const int ns = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0) {
            result = call();
        }
        if (ns >= 0) {
            ::close(ns);
        }
    }).join();
    return result;
}

// Every process of the member's namespace, killed at once: its machine is gone.
bool KillMachine(const CNetNamespaces& net, const std::string& member, std::string* error);

// Database machines of network namespaces, each running etcd and a Patroni-managed PostgreSQL
// (synchronous replication, a ttl of 10 s) as nobody; everything is killed and removed when
// the object goes.
class CPatroniCluster {
public:
    CPatroniCluster(CNetNamespaces& net, std::vector<std::string> machines)
        : net_(net), machines_(std::move(machines)) {}
    ~CPatroniCluster();
    CPatroniCluster(const CPatroniCluster&) = delete;
    CPatroniCluster& operator=(const CPatroniCluster&) = delete;

    // Empty when Patroni, etcd, psql, PostgreSQL and namespaces are there, else why not.
    static std::string Missing();

    bool Start(std::string* error);
    // Waits (from the member) for a primary, makes the database, and waits until both standbys
    // stream and one is synchronous. False with *skip when Patroni found no etcd, else *error.
    bool MakeReady(const std::string& member, const std::string& database, std::string* skip,
                   std::string* error);
    // The libpq string naming every machine; libpq picks the one that takes writes.
    std::string Target(const std::string& database) const;
    // psql from the given member against the read-write machine.
    bool Query(const std::string& member, const std::string& database, const std::string& sql,
               std::string* output) const;
    // The machine whose PostgreSQL takes writes now, seen from the member; empty when none.
    std::string Primary(const std::string& member, const std::string& database) const;
    const std::vector<std::string>& Machines() const { return machines_; }
    std::string Logs() const;

private:
    std::string PatroniSettings(const std::string& machine, const std::string& address,
                                const std::string& home, const std::string& clients) const;
    bool Launch(const std::string& machine, const std::string& log, std::vector<std::string> argv,
                std::string* error);

    CNetNamespaces& net_;
    std::vector<std::string> machines_;
    std::string dir_;
    std::string hosts_;
    std::vector<platform::CProcess> processes_;
};

}  // namespace kelt::cluster
