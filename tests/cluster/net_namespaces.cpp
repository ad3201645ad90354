#include "net_namespaces.h"

#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "pg/pg_cluster.h"

namespace kelt::cluster {

namespace {
constexpr const char* kIp = "/usr/sbin/ip";
constexpr const char* kSubnet = "10.77.0.";
}  // namespace

std::string CNetNamespaces::Missing() {
    if (::geteuid() != 0) {
        return "network namespaces need root (ip netns add)";
    }
    if (::access(kIp, X_OK) != 0) {
        return std::string(kIp) + " is missing (Debian package iproute2)";
    }
    // A container may forbid them even to root: try one.
    CNetNamespaces probe;
    std::string error;
    if (!probe.Create({}, &error)) {
        return "cannot make a network namespace here: " + error;
    }
    return {};
}

CNetNamespaces::~CNetNamespaces() {
    for (const std::string& name : made_) {
        // Whatever the test started inside and left running (it owns every process there).
        const std::string pids = log_ + ".pids";
        testing::RunProgram({kIp, "netns", "pids", name}, pids, 10000);
        std::ifstream in(pids);
        for (pid_t pid = 0; in >> pid;) {
            ::kill(pid, SIGKILL);
        }
        ::unlink(pids.c_str());
        testing::RunProgram({kIp, "netns", "delete", name}, log_, 10000);
    }
    if (!log_.empty()) {
        ::unlink(log_.c_str());
    }
}

bool CNetNamespaces::Ip(const std::vector<std::string>& args, std::string* error) {
    std::vector<std::string> argv = {kIp};
    argv.insert(argv.end(), args.begin(), args.end());
    if (testing::RunProgram(argv, log_, 10000) == 0) {
        return true;
    }
    std::ostringstream text;
    for (const std::string& a : argv) {
        text << a << ' ';
    }
    std::ifstream in(log_);
    text << "failed: " << in.rdbuf();
    *error = text.str();
    return false;
}

std::string CNetNamespaces::Name(const std::string& member) const {
    return tag_ + member;
}

bool CNetNamespaces::Create(const std::vector<std::string>& members, std::string* error) {
    static int runs = 0;
    tag_ = "kelt-" + std::to_string(::getpid()) + "-" + std::to_string(++runs) + "-";
    log_ = "/tmp/" + tag_ + "ip.log";
    const std::string hub = Name("hub");
    if (!Ip({"netns", "add", hub}, error)) {
        return false;
    }
    made_.push_back(hub);
    if (!Ip({"-n", hub, "link", "add", "br0", "type", "bridge"}, error) ||
        !Ip({"-n", hub, "link", "set", "br0", "up"}, error)) {
        return false;
    }
    for (const std::string& member : members) {
        const std::string name = Name(member);
        if (!Ip({"netns", "add", name}, error)) {
            return false;
        }
        made_.push_back(name);
        members_.push_back(member);
        // The hub's end is named after the member's place; both names are local to their
        // namespace, so runs side by side cannot clash.
        const std::string port = "v" + std::to_string(members_.size());
        if (!Ip({"-n", hub, "link", "add", port, "type", "veth", "peer", "name", "eth0", "netns",
                 name},
                error) ||
            !Ip({"-n", hub, "link", "set", port, "master", "br0", "up"}, error) ||
            !Ip({"-n", name, "addr", "add", Address(member) + "/24", "dev", "eth0"}, error) ||
            !Ip({"-n", name, "link", "set", "eth0", "up"}, error) ||
            !Ip({"-n", name, "link", "set", "lo", "up"}, error)) {
            return false;
        }
    }
    return true;
}

std::string CNetNamespaces::Address(const std::string& member) const {
    for (size_t i = 0; i < members_.size(); ++i) {
        if (members_[i] == member) {
            return kSubnet + std::to_string(i + 2);
        }
    }
    return {};
}

bool CNetNamespaces::Cut(const std::string& member, std::string* error) {
    return Ip({"-n", Name(member), "link", "set", "eth0", "down"}, error);
}

std::vector<std::string> CNetNamespaces::Exec(const std::string& member) const {
    return {kIp, "netns", "exec", Name(member)};
}

}  // namespace kelt::cluster
