// The proxy password lives in the hall's ini in plain text: the client warns in its log when
// others may read that file, and never writes the password itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "net/nxl_log.h"
#include "net/tests_net_util.h"
#include "protocol/net_proxy_dialer.h"

namespace kelt::protocol {
namespace {

class ProxyPasswordLog : public net::LogToTempDir {};

TEST_F(ProxyPasswordLog, WarnsOfAFileOthersMayReadWithoutNamingThePassword) {
    struct Case {
        const char* name;
        const char* password;
        mode_t mode;
        bool warns;
    };
    const Case cases[] = {
        {"PasswordReadableByOthers", "s3cr3t-pw", 0644, true},
        {"PasswordForTheOwnerOnly", "s3cr3t-pw", 0600, false},
        {"NoPassword", "", 0644, false},
    };
    net::NxlLogInit("Game", 0xA001D);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string ini = (dir_ / (std::string(c.name) + ".ini")).string();
        std::ofstream(ini) << "[PROXY]\nNeed=1\nHost=127.0.0.1\nSock=4\nUser=u\npwd=" << c.password
                           << "\n";
        ASSERT_EQ(::chmod(ini.c_str(), c.mode), 0);
        const size_t before = LogText().size();
        CNetProxyDialer dialer;
        dialer.ReadSettings(ini);
        const std::string written = LogText().substr(before);
        EXPECT_EQ(written.find("readable by other users") != std::string::npos, c.warns);
        EXPECT_EQ(written.find("s3cr3t"), std::string::npos);
    }
}

}  // namespace
}  // namespace kelt::protocol
