/*
 * Checks where the folder functions point: a folder's environment variable comes first, then a
 * default taken from the program's path, the ini file or HOME. Overrides that would hide a default
 * under test are unset beforehand, so a value inherited from the shell does not decide the result.
 * ScopedEnv limits a setting to its block.
 */
#include "platform/folders.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/process.h"
#include "platform/profile.h"
#include "platform/temp_folder.h"

namespace kelt::platform {
namespace {

using test::ScopedEnv;
using test::TempFolder;

TEST(PlatformFoldersTest, DefaultExeDirIsTheProgramsFolder) {
    unsetenv("KELT_EXE_DIR");
    const std::string dir = GetExeDir();
    EXPECT_EQ(dir, DirectoryOf(GetOwnProgramPath()));
    EXPECT_EQ(dir.back(), '/');
}

TEST(PlatformFoldersTest, EnvironmentOverridesEachFolder) {
    TempFolder folder;
    ScopedEnv exe("KELT_EXE_DIR", folder.Dir() + "exe");
    ScopedEnv system("KELT_SYSTEM_DIR", folder.Dir() + "sys");
    unsetenv("KELT_TEMP_DIR");
    unsetenv("KELT_HALL_DIR");
    EXPECT_EQ(GetExeDir(), folder.Dir() + "exe/");
    EXPECT_EQ(GetPlatformIniPath(), folder.Dir() + "sys/gchn.ini");

    // The temporary folder is created on use.
    struct stat st {};
    // The folder must be missing first, or the check after GetTempDir would not show that the call
    // made it. With KELT_TEMP_DIR unset it lies under the overridden program folder.
    EXPECT_NE(stat((folder.Dir() + "exe/temp").c_str(), &st), 0);
    EXPECT_EQ(GetTempDir(), folder.Dir() + "exe/temp/");
    EXPECT_EQ(stat((folder.Dir() + "exe/temp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    {
        ScopedEnv temp("KELT_TEMP_DIR", folder.Dir() + "t2");
        EXPECT_EQ(GetTempDir(), folder.Dir() + "t2/");
    }

    // The hall folder is the folder of "ExePath"; empty when it is not set.
    EXPECT_EQ(GetHallDir(), "");
    ASSERT_TRUE(WritePrivateProfileString("SYSTEM", "ExePath", "/games/hall/kelt-hall",
                                          GetPlatformIniPath()));
    EXPECT_EQ(GetHallExePath(), "/games/hall/kelt-hall");
    EXPECT_EQ(GetHallDir(), "/games/hall/");
    // Set while ExePath is still in the ini file, to show that the variable wins over it.
    ScopedEnv hall("KELT_HALL_DIR", folder.Dir() + "hall");
    EXPECT_EQ(GetHallDir(), folder.Dir() + "hall/");
}

TEST(PlatformFoldersTest, UserDataDirFollowsXdg) {
    {
        ScopedEnv xdg("XDG_DATA_HOME", "/data/home");
        EXPECT_EQ(GetUserDataDir(), "/data/home/kelt/");
    }
    // An empty XDG_DATA_HOME counts as unset, and the path is then built from HOME.
    ScopedEnv noXdg("XDG_DATA_HOME", "");
    ScopedEnv home("HOME", "/home/someone");
    EXPECT_EQ(GetUserDataDir(), "/home/someone/.local/share/kelt/");
}

// The part up to and including the last slash is kept, so the result can be put straight before a
// file name. Without a slash it is empty, not "./".
TEST(PlatformFoldersTest, DirectoryOfKeepsTheTrailingSeparator) {
    EXPECT_EQ(DirectoryOf("/games/kelt/kelt-client"), "/games/kelt/");
    EXPECT_EQ(DirectoryOf("/kelt"), "/");
    EXPECT_EQ(DirectoryOf("kelt"), "");
    EXPECT_EQ(DirectoryOf(""), "");
}

}  // namespace
}  // namespace kelt::platform
