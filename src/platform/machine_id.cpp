/*
 * Builds an identifier string from the hardware addresses of wired adapters, and falls back first
 * to a value kept in the platform ini, then to random digits that it stores there for later calls.
 * The adapter list arrives through IAdapterSource, so the derivation does not depend on where the
 * list came from. The ini is consulted only when no Ethernet adapter was listed, so the result
 * changes when such an adapter appears, disappears or moves in the order.
 */
#include "platform/machine_id.h"

#include <ifaddrs.h>
#include <linux/if_arp.h>
#include <linux/if_packet.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>

#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/text_utils.h"

namespace kelt::platform {
namespace {

constexpr std::size_t kAddressBufferSize = 128;
constexpr std::size_t kGeneratedIdLength = 30;

// Wireless devices also report ARPHRD_ETHER as their hardware type, so the type alone cannot tell
// them apart; either sysfs entry is enough to rule one out.
bool IsWireless(const std::string& name) {
    struct stat st {};
    const std::string base = "/sys/class/net/" + name;
    return stat((base + "/wireless").c_str(), &st) == 0 ||
           stat((base + "/phy80211").c_str(), &st) == 0;
}

std::string TrimSpaces(std::string s) {
    const auto first = s.find_first_not_of(' ');
    if (first == std::string::npos) {
        return {};
    }
    const auto last = s.find_last_not_of(' ');
    return s.substr(first, last - first + 1);
}

}  // namespace

bool SystemAdapterSource::ListAdapters(std::vector<NetworkAdapter>& adapters) {
    adapters.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        return false;
    }
    for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        // getifaddrs gives an entry per interface and address, some with a null ifa_addr. The
        // AF_PACKET entry is the one that carries the hardware address.
        if (it->ifa_addr == nullptr || it->ifa_addr->sa_family != AF_PACKET) {
            continue;
        }
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(it->ifa_addr);
        NetworkAdapter adapter;
        adapter.name = it->ifa_name != nullptr ? it->ifa_name : "";
        adapter.ethernet = ll->sll_hatype == ARPHRD_ETHER && !IsWireless(adapter.name);
        const std::size_t length = std::min<std::size_t>(ll->sll_halen, sizeof(ll->sll_addr));
        adapter.address.assign(ll->sll_addr, ll->sll_addr + length);
        adapters.push_back(std::move(adapter));
    }
    freeifaddrs(list);
    return true;
}

std::string GetMachineId(IAdapterSource& source, const std::string& platformIniPath) {
    std::vector<NetworkAdapter> adapters;
    if (source.ListAdapters(adapters)) {
        std::array<std::uint8_t, kAddressBufferSize> buffer{};
        std::size_t used = 0;
        bool any = false;
        for (const auto& adapter : adapters) {
            if (!adapter.ethernet) {
                continue;
            }
            any = true;
            for (const auto byte : adapter.address) {
                if (used < buffer.size()) {
                    buffer[used++] = byte;
                }
            }
        }
        if (any) {
            // 31 digits cover fifteen and a half bytes. One adapter with address 02:00:00:00:00:01
            // gives "020000000001" and 19 zeros; with three six-byte addresses, the third
            // contributes its first seven digits.
            return ToHex(buffer.data(), buffer.size()).substr(0, kMachineIdMaxLength);
        }
    }
    std::string id = TrimSpaces(
        GetPrivateProfileString("SYSTEM", "UniqueID", "", platformIniPath, kMachineIdMaxLength));
    // If the random source fails as well, the identifier stays empty and is returned that way.
    if (id.empty()) {
        std::array<std::uint8_t, 32> random{};
        if (GetRandomBytes(random.data(), random.size())) {
            id = ToHex(random.data(), random.size()).substr(0, kGeneratedIdLength);
            WritePrivateProfileString("SYSTEM", "UniqueID", id, platformIniPath);
        }
    }
    return id;
}

std::string GetMachineId() {
    SystemAdapterSource source;
    return GetMachineId(source, GetPlatformIniPath());
}

bool GetRandomBytes(std::uint8_t* bytes, std::size_t count) {
    std::size_t done = 0;
    while (done < count) {
        // getrandom can deliver fewer bytes than asked for or be interrupted by a signal, so the
        // loop continues from the bytes already filled.
        const ssize_t n = getrandom(bytes + done, count - done, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace kelt::platform
