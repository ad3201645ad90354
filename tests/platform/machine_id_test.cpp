/*
 * Checks the order in which GetMachineId finds an identifier: Ethernet addresses, then the
 * UniqueID stored in the ini file, then a made-up one that is stored there. FakeAdapters and a
 * fresh ini file keep the first three tests independent of the machine's hardware. The last test
 * lists the real adapters and so checks only what must hold on any machine.
 */
#include "platform/machine_id.h"

#include <gtest/gtest.h>

#include "platform/profile.h"
#include "platform/temp_folder.h"

namespace kelt::platform {
namespace {

class FakeAdapters final : public IAdapterSource {
public:
    // The list is handed over even when readable is false, so a caller has to go by the return
    // value.
    bool ListAdapters(std::vector<NetworkAdapter>& adapters) override {
        adapters = list;
        return readable;
    }
    std::vector<NetworkAdapter> list;
    bool readable = true;
};

const NetworkAdapter kLoopback{"lo", false, {0, 0, 0, 0, 0, 0}};
const NetworkAdapter kEth0{"eth0", true, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}};
const NetworkAdapter kEth1{"eth1", true, {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x01}};

TEST(PlatformMachineIdTest, EthernetAddressesInListedOrder) {
    test::TempFolder folder;
    const std::string ini = folder.File("gchn.ini");
    // Each address gives 12 hex digits and zeros fill up to 31: 12 + 19 for one adapter, 24 + 7
    // for two. The loopback is skipped wherever it stands, and eth1 comes first in the second row
    // because it is listed first.
    const struct {
        std::vector<NetworkAdapter> adapters;
        std::string expected;
    } cases[] = {
        {{kLoopback, kEth0}, "001a2b3c4d5e" + std::string(19, '0')},
        {{kEth1, kLoopback, kEth0}, "deadbeef0001001a2b3c4d5e" + std::string(7, '0')},
    };
    for (const auto& c : cases) {
        FakeAdapters source;
        source.list = c.adapters;
        EXPECT_EQ(GetMachineId(source, ini), c.expected);
    }
    // An id taken from Ethernet addresses is not written to the ini file.
    EXPECT_EQ(GetPrivateProfileString("SYSTEM", "UniqueID", "none", ini), "none");
}

TEST(PlatformMachineIdTest, StoredUniqueIdWithoutEthernet) {
    test::TempFolder folder;
    const std::string ini = folder.File("gchn.ini");
    // The quotes keep the two leading blanks in the value, which is 37 characters long. Its first
    // 31 are those blanks and 29 hex digits, and the 29 digits remain.
    ASSERT_TRUE(WritePrivateProfileString("SYSTEM", "UniqueID",
                                          "\"  0123456789abcdef0123456789abcdefXYZ\"", ini));
    FakeAdapters source;
    source.list = {kLoopback};
    // Cut to 31 characters, then the blanks go.
    EXPECT_EQ(GetMachineId(source, ini), "0123456789abcdef0123456789abc");
    // A list that cannot be read counts as one without Ethernet.
    source.readable = false;
    EXPECT_EQ(GetMachineId(source, ini), "0123456789abcdef0123456789abc");
}

TEST(PlatformMachineIdTest, MadeUpIdIsStoredAndKept) {
    test::TempFolder folder;
    const std::string ini = folder.File("gchn.ini");
    // No adapters and no ini file, so neither of the first two sources can answer. The second call
    // below must find the id that the first one stored.
    FakeAdapters source;
    const std::string id = GetMachineId(source, ini);
    ASSERT_EQ(id.size(), 30u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(GetPrivateProfileString("SYSTEM", "UniqueID", "", ini), id);
    EXPECT_EQ(GetMachineId(source, ini), id);

    test::TempFolder other;  // another machine makes another one
    EXPECT_NE(GetMachineId(source, other.File("gchn.ini")), id);
}

TEST(PlatformMachineIdTest, SystemAdaptersCanBeListed) {
    test::TempFolder folder;
    // Sends the ini file to the temporary folder, so that an id made up on a machine without
    // Ethernet is not left in the real one.
    test::ScopedEnv system("KELT_SYSTEM_DIR", folder.Dir());
    SystemAdapterSource source;
    std::vector<NetworkAdapter> adapters;
    ASSERT_TRUE(source.ListAdapters(adapters));
    for (const auto& adapter : adapters) {
        if (adapter.name == "lo") {
            EXPECT_FALSE(adapter.ethernet);
        }
    }
    EXPECT_LE(GetMachineId().size(), kMachineIdMaxLength);
}

}  // namespace
}  // namespace kelt::platform
