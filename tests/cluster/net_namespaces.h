#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelt::cluster {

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

private:
    bool Ip(const std::vector<std::string>& args, std::string* error);
    std::string Name(const std::string& member) const;

    std::string tag_;
    std::string log_;
    std::vector<std::string> members_;
    std::vector<std::string> made_;  // namespace names, to delete
};

}  // namespace kelt::cluster
