// Addresses a page may navigate to, against an allowed-domain list read from a domain file
// that is part of the input too. The first byte splits the input: that many 64-byte blocks of
// domain file, then the address. An allowed address must be in-page script or http(s) to a
// host that is a listed name, that name with one label in front, or shares the listed last
// two labels.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "webfilter/url_filter.h"

using namespace kelt::webfilter;

namespace {

const DomainKey kKey = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

std::string WithoutPort(const std::string& entry) {
    const std::size_t colon = entry.rfind(':');
    if (colon == std::string::npos ||
        entry.find_first_not_of("0123456789", colon + 1) != std::string::npos)
        return entry;
    return entry.substr(0, colon);
}

bool EndsWithLabels(const std::string& host, const std::string& name) {
    return host == name || (host.size() > name.size() + 1 &&
                            host.compare(host.size() - name.size(), name.size(), name) == 0 &&
                            host[host.size() - name.size() - 1] == '.');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 1 << 16)
        return 0;
    const std::size_t fileBytes =
        std::min<std::size_t>(size - 1, static_cast<std::size_t>(data[0] % 8) * 64);
    static const std::string path = "/tmp/kelt-fuzz-domains-" + std::to_string(::getpid());
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data + 1),
                   static_cast<std::streamsize>(fileBytes));
    }
    std::vector<std::string> allowed = {"a.b.c", "localhost", "127.0.0.1:8080"};
    LoadAllowedDomains(path, kKey, allowed);
    const std::string_view address(reinterpret_cast<const char*>(data + 1 + fileBytes),
                                   size - 1 - fileBytes);
    if (!IsUrlAllowed(address, allowed))
        return 0;
    NavigationTarget target;
    if (!ParseNavigationTarget(address, target))
        __builtin_trap();
    if (target.scheme == "javascript")
        return 0;
    if (target.scheme != "http" && target.scheme != "https")
        __builtin_trap();
    if (target.host.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-.") !=
        std::string::npos)
        __builtin_trap();
    bool covered = false;
    for (const std::string& entry : allowed) {
        covered = covered || (!entry.empty() && EndsWithLabels(target.host, WithoutPort(entry)));
    }
    if (!covered)
        __builtin_trap();
    return 0;
}
