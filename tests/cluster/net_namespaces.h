#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelt::cluster {

// What a member's link does to every frame, in each direction: it waits delayMs ± jitterMs
// (uniformly spread) and is dropped with lossPercent chance.
struct SLinkShape {
    int delayMs = 0;
    int jitterMs = 0;
    double lossPercent = 0;
};

// A socket of the namespace whose file is given (CNetNamespaces::Path): made by a thread that
// enters it, since setns moves only the caller. -1 when it cannot be made; the caller closes it.
int SocketInNamespace(const std::string& namespacePath, int domain, int type, int protocol = 0);

// Network namespaces of a test's own, joined by one bridge in a hub namespace of its own: each
// member gets 10.77.0.N/24 on its end of a veth pair (N from 2, in the order given) and its
// loopback. Names are unique per run; everything still running inside is killed and every
// namespace deleted when the object goes, also after a failure halfway.
class CNetNamespaces {
public:
    CNetNamespaces() = default;
    ~CNetNamespaces();
    CNetNamespaces(const CNetNamespaces&) = delete;
    CNetNamespaces& operator=(const CNetNamespaces&) = delete;

    // Empty when namespaces can be made here, else why not.
    static std::string Missing();

    bool Create(const std::vector<std::string>& members, std::string* error);
    std::string Address(const std::string& member) const;
    // Takes the member off the bridge (its link down): its peers hear nothing more from it,
    // not even a closed connection, as from a machine gone from the network.
    bool Cut(const std::string& member, std::string* error);
    // The command that runs a program inside the member's namespace.
    std::vector<std::string> Exec(const std::string& member) const;
    // The namespace's file, for setns(2): a thread of the test that enters it makes its
    // sockets there.
    std::string Path(const std::string& member) const;

    // Empty when links can be shaped here (namespaces, vde2 and nftables), else why not.
    static std::string ShapingMissing();
    // Puts a delay line (vde_switch and wirefilter, in the hub) into the member's link and drops
    // its frames at random (nftables on the hub's bridges). Delay and jitter are set once per
    // member; the round trip to an unshaped member grows by twice the delay. Every member then
    // knows its peers' hardware addresses, so that no ARP lookup waits on the line.
    bool Shape(const std::string& member, const SLinkShape& shape, std::string* error);
    // Sets the member's loss anew; 100 is an outage both ways that closes nothing, and 0 ends it.
    bool SetLoss(const std::string& member, double lossPercent, std::string* error);

private:
    bool Ip(const std::vector<std::string>& args, std::string* error);
    bool Run(const std::vector<std::string>& argv, std::string* error);
    bool Capture(const std::vector<std::string>& argv, std::string* output);
    bool InHub(const std::vector<std::string>& argv, std::string* error);
    bool PinNeighbours(std::string* error);
    std::string Name(const std::string& member) const;
    size_t Index(const std::string& member) const;  // from 1; 0 when unknown
    std::string Mac(size_t index) const;

    std::string tag_;
    std::string log_;
    std::vector<std::string> members_;
    std::vector<std::string> made_;     // namespace names, to delete
    std::vector<std::string> delayed_;  // members with a delay line
    std::vector<std::string> lossy_;    // members with a loss chain
    std::vector<std::string> dirs_;     // the delay lines' sockets and logs, to remove
    bool lossTable_ = false;
    bool neighboursPinned_ = false;
};

}  // namespace kelt::cluster
