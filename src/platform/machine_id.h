#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelt::platform {

// One network adapter as the machine identifier sees it.
struct NetworkAdapter {
    std::string name;
    bool ethernet = false;              // wired Ethernet (not loopback, not wireless)
    std::vector<std::uint8_t> address;  // hardware address
};

// Where the adapters come from; tests inject their own list.
class IAdapterSource {
public:
    virtual ~IAdapterSource() = default;
    // The adapters in the order the system lists them; false when the list cannot be read.
    virtual bool ListAdapters(std::vector<NetworkAdapter>& adapters) = 0;
};

// The system's adapters (getifaddrs, AF_PACKET entries; wireless devices are not Ethernet).
class SystemAdapterSource final : public IAdapterSource {
public:
    bool ListAdapters(std::vector<NetworkAdapter>& adapters) override;
};

constexpr std::size_t kMachineIdMaxLength = 31;

// The machine identifier (at most 31 characters, computed on every call): the hardware
// addresses of the Ethernet adapters as lowercase hex of a 128-byte zeroed buffer, cut to
// 31 digits; without Ethernet adapters the "UniqueID" of section "SYSTEM" of the platform
// ini; when that is empty too, 30 hex digits of fresh random bytes, stored as "UniqueID".
std::string GetMachineId(IAdapterSource& adapters, const std::string& platformIniPath);
// The same with the system's adapters and GetPlatformIniPath().
std::string GetMachineId();

// Fills `bytes` with random bytes from the system; false when it has none to give.
bool GetRandomBytes(std::uint8_t* bytes, std::size_t count);

}  // namespace kelt::platform
