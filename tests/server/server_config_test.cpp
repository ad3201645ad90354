#include "server/server_config.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/temp_folder.h"

namespace kelt::server {
namespace {

// The shared CipherKey is needed for open seating only; with seat tickets a missing key
// becomes a random one of the run.
TEST(ServerConfig, AsksForTheSharedKeyOnlyForOpenSeating) {
    struct Case {
        const char* extra;
        bool loads;
    };
    const Case cases[] = {
        {"", true},
        {"CheckSeatTickets=1\n", true},
        {"CheckSeatTickets=0\n", false},
        {"CheckSeatTickets=0\nCipherKey=00112233445566778899aabbccddeeff\n", true},
        {"CipherKey=0011\n", false},
    };
    test::TempFolder dir;
    for (const Case& c : cases) {
        const std::string path = dir.File("server.ini");
        test::TempFolder::Write(path, std::string("[SERVER]\nDatabase=") + dir.File("u.db") +
                                          "\nPort=21204\n" + c.extra);
        ::chmod(path.c_str(), 0600);
        const auto config = LoadServerConfig(path);
        EXPECT_EQ(config.Ok(), c.loads) << c.extra << config.Reason();
        if (c.loads && config) {
            EXPECT_EQ(config->cipherKey.size(), 16u) << c.extra;
        } else if (!c.loads) {
            EXPECT_NE(config.Reason().find("CipherKey"), std::string::npos) << config.Reason();
        }
    }
}

}  // namespace
}  // namespace kelt::server
