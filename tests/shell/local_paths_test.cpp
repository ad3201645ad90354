#include "shell/local_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kelt::shell {
namespace {

// Sets the folders for one test and puts the environment back afterwards.
class LocalPathsTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : kNames) {
            const char* old = std::getenv(name);
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        }
        ::setenv("KELT_SYSTEM_DIR", "/home/user/.local/share/kelt/", 1);
        ::setenv("KELT_EXE_DIR", "/build/bin/", 1);
        ::setenv("KELT_HALL_DIR", "/home/user/.local/share/kelt/", 1);
    }
    void TearDown() override {
        for (const auto& [name, value] : saved_) {
            if (value) {
                ::setenv(name, value->c_str(), 1);
            } else {
                ::unsetenv(name);
            }
        }
    }
    static constexpr const char* kNames[] = {"KELT_SYSTEM_DIR", "KELT_EXE_DIR", "KELT_HALL_DIR"};
    std::vector<std::pair<const char*, std::optional<std::string>>> saved_;
};

// Two games at once each keep their own allowed-domain file; the settings of a program run from
// a shared build folder are the user's own.
TEST_F(LocalPathsTest, EachGameHasItsDomainFileAndSettingsStayWithTheUser) {
    struct Case {
        std::int32_t window;
        const char* file;
    };
    const Case cases[] = {
        {4711, "/home/user/.local/share/kelt/Share/advert/domain-4711.dat"},
        {4712, "/home/user/.local/share/kelt/Share/advert/domain-4712.dat"},
        {0, "/home/user/.local/share/kelt/Share/advert/domain.dat"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GetDomainFilePath(c.window), c.file);
    }
    EXPECT_EQ(GetGameIniPath("kelt"), "/home/user/.local/share/kelt/kelt.ini");
}

}  // namespace
}  // namespace kelt::shell
