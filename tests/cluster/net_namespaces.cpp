/*
 * Builds small test networks out of Linux network namespaces by running the ip, nft and vde2
 * programs as root. One hub namespace holds the bridge, and a veth pair joins each member
 * namespace to it; a member's place in the creation order gives its port name, address and
 * hardware address. Creation therefore comes first, and cutting, delaying or dropping traffic
 * looks members up in the list it filled. Commands go through one runner that turns a failure into
 * a message quoting the command and its log. What was made is recorded as soon as it exists, so
 * that the destructor can undo a setup that stopped halfway.
 */
#include "net_namespaces.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <utility>

#include "pg/pg_cluster.h"

namespace kelt::cluster {

int SocketInNamespace(const std::string& namespacePath, int domain, int type, int protocol) {
    int made = -1;
    // The join makes it sound to capture locals by reference, and the thread's end discards its
    // changed namespace. The socket stays in the namespace it was made in.
    std::thread([&] {
        const int ns = ::open(namespacePath.c_str(), O_RDONLY | O_CLOEXEC);
        if (ns >= 0 && ::setns(ns, CLONE_NEWNET) == 0) {
            made = ::socket(domain, type | SOCK_CLOEXEC, protocol);
        }
        if (ns >= 0) {
            ::close(ns);
        }
    }).join();
    return made;
}

namespace {
constexpr const char* kIp = "/usr/sbin/ip";
constexpr const char* kSubnet = "10.77.0.";
constexpr const char* kNft = "/usr/sbin/nft";
constexpr const char* kVdeSwitch = "/usr/bin/vde_switch";
constexpr const char* kWirefilter = "/usr/bin/wirefilter";
constexpr const char* kShell = "/bin/sh";

bool Contains(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The condition is tested before the clock, so it runs at least once and gets a last try after the
// final sleep. A slow condition can overrun the timeout.
bool Until(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}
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
    // With no members this makes just the hub and its bridge, and the probe's destructor deletes
    // them on return.
    if (!probe.Create({}, &error)) {
        return "cannot make a network namespace here: " + error;
    }
    return {};
}

std::string CNetNamespaces::ShapingMissing() {
    if (std::string why = Missing(); !why.empty()) {
        return why;
    }
    const std::pair<const char*, const char*> tools[] = {
        {kVdeSwitch, "vde2"}, {kWirefilter, "vde2"}, {kNft, "nftables"}};
    for (const auto& [path, package] : tools) {
        if (::access(path, X_OK) != 0) {
            return std::string(path) + " is missing (Debian package " + package + ")";
        }
    }
    return {};
}

// An object that never reached Create has no names and an empty log_, so nothing is run or
// unlinked.
CNetNamespaces::~CNetNamespaces() {
    for (const std::string& name : made_) {
        // Whatever the test started inside and left running (it owns every process there).
        const std::string pids = log_ + ".pids";
        // Deleting a namespace only removes its name while processes still live in it, so they are
        // killed first. The hub is in made_ too, which ends the switches and wirefilters before
        // their directories are removed below.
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
    for (const std::string& dir : dirs_) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
}

bool CNetNamespaces::Ip(const std::vector<std::string>& args, std::string* error) {
    std::vector<std::string> argv = {kIp};
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv, error);
}

bool CNetNamespaces::InHub(const std::vector<std::string>& args, std::string* error) {
    std::vector<std::string> argv = Exec("hub");
    argv.insert(argv.end(), args.begin(), args.end());
    return Run(argv, error);
}

// The old file is unlinked first, so a repeated poll cannot read an earlier answer. The output is
// replaced even when the command fails.
bool CNetNamespaces::Capture(const std::vector<std::string>& argv, std::string* output) {
    const std::string path = log_ + ".out";
    ::unlink(path.c_str());
    const bool ran = testing::RunProgram(argv, path, 10000) == 0;
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    *output = text.str();
    ::unlink(path.c_str());
    return ran;
}

// error is written only on failure and must then point to a string. log_ has to be set, so Create
// comes before anything that runs a command.
bool CNetNamespaces::Run(const std::vector<std::string>& argv, std::string* error) {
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
    // The process id separates test programs running at once, the counter separates objects within
    // one: the second object of process 4711 gets kelt-4711-2-, and its hub is kelt-4711-2-hub. A
    // member may therefore not be called hub.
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
                 name, "address", Mac(members_.size())},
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

size_t CNetNamespaces::Index(const std::string& member) const {
    const auto found = std::find(members_.begin(), members_.end(), member);
    return found == members_.end() ? 0 : static_cast<size_t>(found - members_.begin()) + 1;
}

std::string CNetNamespaces::Address(const std::string& member) const {
    const size_t index = Index(member);
    // The last number is the index plus one, so the /24 has room for 253 members, the last at
    // 10.77.0.254. An unknown member yields an empty string.
    return index == 0 ? std::string() : kSubnet + std::to_string(index + 1);
}

// The host part of the address as the last byte, locally administered.
std::string CNetNamespaces::Mac(size_t index) const {
    char text[32];
    std::snprintf(text, sizeof text, "02:77:00:00:00:%02zx", (index + 1) & 0xff);
    return text;
}

bool CNetNamespaces::Cut(const std::string& member, std::string* error) {
    return Ip({"-n", Name(member), "link", "set", "eth0", "down"}, error);
}

std::vector<std::string> CNetNamespaces::Exec(const std::string& member) const {
    return {kIp, "netns", "exec", Name(member)};
}

std::string CNetNamespaces::Path(const std::string& member) const {
    return "/run/netns/" + Name(member);
}

// Sets one entry per ordered pair, so six members take 30 commands. It relies on Create having
// assigned the same Mac values. Since replace accepts existing entries, a run that failed halfway
// can be repeated; the flag is set only after the last one.
bool CNetNamespaces::PinNeighbours(std::string* error) {
    for (const std::string& member : members_) {
        for (const std::string& peer : members_) {
            if (peer != member &&
                !Ip({"-n", Name(member), "neigh", "replace", Address(peer), "lladdr",
                     Mac(Index(peer)), "dev", "eth0", "nud", "permanent"},
                    error)) {
                return false;
            }
        }
    }
    neighboursPinned_ = true;
    return true;
}

bool CNetNamespaces::Shape(const std::string& member, const SLinkShape& shape, std::string* error) {
    const size_t index = Index(member);
    if (index == 0) {
        *error = "no member " + member;
        return false;
    }
    // A member with a delay line is refused even if only its loss should change; SetLoss does
    // that. A shape without delay or jitter is not listed here and may be given again.
    if (Contains(delayed_, member)) {
        *error = member + "'s link has its delay line already";
        return false;
    }
    if (const std::string why = ShapingMissing(); !why.empty()) {
        *error = why;
        return false;
    }
    if (!neighboursPinned_ && !PinNeighbours(error)) {
        return false;
    }
    if (shape.delayMs > 0 || shape.jitterMs > 0) {
        // The member's port moves to a bridge of its own with tap "near"; a hub switch on "near"
        // feeds the wirefilter, whose other end is tap "far" on the common bridge.
        const std::string hub = Name("hub");
        // The hub holds all these devices, so the index keeps them apart: member 2 has v2, b2, ta2
        // and tb2.
        const std::string n = std::to_string(index);
        const std::string port = "v" + n;
        const std::string bridge = "b" + n;
        const std::string near = "ta" + n;
        const std::string far = "tb" + n;
        const std::string dir = "/tmp/" + tag_ + "vde-" + n;
        if (::mkdir(dir.c_str(), 0700) != 0) {
            *error = "cannot make " + dir;
            return false;
        }
        dirs_.push_back(dir);
        // Noted before the first link command, so an attempt that fails later also counts and is
        // not built over.
        delayed_.push_back(member);
        // Member 2's frames then pass v2, b2, ta2, the switch, wirefilter, tb2 and br0, and return
        // the same way. From nomaster on, the member is cut off until wirefilter runs.
        if (!Ip({"-n", hub, "link", "add", bridge, "type", "bridge"}, error) ||
            !Ip({"-n", hub, "link", "set", bridge, "up"}, error) ||
            !Ip({"-n", hub, "tuntap", "add", "dev", near, "mode", "tap"}, error) ||
            !Ip({"-n", hub, "tuntap", "add", "dev", far, "mode", "tap"}, error) ||
            !Ip({"-n", hub, "link", "set", port, "nomaster"}, error) ||
            !Ip({"-n", hub, "link", "set", port, "master", bridge}, error) ||
            !Ip({"-n", hub, "link", "set", near, "master", bridge, "up"}, error) ||
            !Ip({"-n", hub, "link", "set", far, "master", "br0", "up"}, error)) {
            return false;
        }
        // Only names of this object's own go into the shell lines. wirefilter reads commands
        // from its standard input and ends at its end, hence the pipe that never closes; dpipe
        // would damage frames.
        const std::string sock = dir + "/switch";
        if (!InHub({kShell, "-c",
                    std::string(kVdeSwitch) + " --daemon --hub --tap " + near + " --sock " + sock +
                        " </dev/null >" + dir + "/switch.log 2>&1"},
                   error)) {
            return false;
        }
        // The daemon's start does not prove that its control socket exists yet, and wirefilter
        // needs it to connect.
        if (!Until([&] { return std::filesystem::exists(sock + "/ctl"); }, 5000)) {
            *error = "vde_switch made no socket in " + sock;
            return false;
        }
        // 60 ms with 5 ms of jitter becomes 60+5; jitter alone becomes 0+5.
        std::string delay = std::to_string(shape.delayMs);
        if (shape.jitterMs > 0) {
            delay += "+" + std::to_string(shape.jitterMs);
        }
        // setsid -f forks and returns at once; without it this command would wait on a pipeline
        // that does not end by itself.
        if (!InHub({kShell, "-c",
                    "setsid -f " + std::string(kShell) + " -c 'sleep infinity | exec " +
                        kWirefilter + " -v " + sock + ":tap://" + far + " -d " + delay +
                        "' </dev/null >" + dir + "/wirefilter.log 2>&1"},
                   error)) {
            return false;
        }
        // A tap device has a carrier only while a program holds it open, so LOWER_UP on the far
        // tap shows that wirefilter has attached.
        const auto carrier = [&] {
            std::string output;
            return Capture({kIp, "-n", hub, "link", "show", far}, &output) &&
                   output.find("LOWER_UP") != std::string::npos;
        };
        if (!Until(carrier, 5000)) {
            *error = "wirefilter never opened " + far + " (see " + dir + "/wirefilter.log)";
            return false;
        }
    }
    return SetLoss(member, shape.lossPercent, error);
}

// The shared forward chain jumps to a chain per member, and only that one is rewritten, so other
// members keep their loss. A frame between two members with 10 percent each on the same bridge
// passes both chains and is lost in 19 percent of cases.
bool CNetNamespaces::SetLoss(const std::string& member, double lossPercent, std::string* error) {
    const size_t index = Index(member);
    if (index == 0) {
        *error = "no member " + member;
        return false;
    }
    if (!lossTable_) {
        if (!InHub({kNft, "add", "table", "bridge", "kelt"}, error) ||
            !InHub({kNft, "add", "chain", "bridge", "kelt", "forward",
                    "{ type filter hook forward priority 0; policy accept; }"},
                   error)) {
            return false;
        }
        lossTable_ = true;
    }
    // Both ways, on whichever bridge the member's port is.
    const std::string port = "v" + std::to_string(index);
    const std::string chain = "loss" + std::to_string(index);
    // The jumps are added once per member; a second pair would draw twice for each frame and raise
    // the loss.
    if (!Contains(lossy_, member)) {
        if (!InHub({kNft, "add", "chain", "bridge", "kelt", chain}, error) ||
            !InHub(
                {kNft, "add", "rule", "bridge", "kelt", "forward", "iifname", port, "jump", chain},
                error) ||
            !InHub(
                {kNft, "add", "rule", "bridge", "kelt", "forward", "oifname", port, "jump", chain},
                error)) {
            return false;
        }
        lossy_.push_back(member);
    }
    // Empties the member's own chain and leaves the jumps to it, so the new rule replaces the old
    // one. Until it is added, nothing is dropped.
    if (!InHub({kNft, "flush", "chain", "bridge", "kelt", chain}, error)) {
        return false;
    }
    // Counts hundredths of a percent: 2.5 becomes 250, 150 is clamped to 10000, and 0.004 rounds
    // to 0, which leaves the chain empty.
    const long inTenThousand = std::lround(std::clamp(lossPercent, 0.0, 100.0) * 100);
    if (inTenThousand == 0) {
        return true;
    }
    if (inTenThousand >= 10000) {
        return InHub({kNft, "add", "rule", "bridge", "kelt", chain, "drop"}, error);
    }
    // The generator yields 0 to 9999, so with 250 the numbers 0 to 249 drop the frame, which is
    // 2.5 percent.
    return InHub({kNft, "add", "rule", "bridge", "kelt", chain, "numgen", "random", "mod", "10000",
                  "<", std::to_string(inTenThousand), "drop"},
                 error);
}

}  // namespace kelt::cluster
