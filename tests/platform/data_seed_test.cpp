/*
 * Checks how a user's own data folder is filled from an installed package's data tree: folders
 * become real folders of the user's, files become symbolic links into the package. The fixture
 * lays out a small package and leaves the user's folder unmade, so a test starts from an unseeded
 * state. The seeding tests call SeedUserDataDir directly, some after putting things in the way or
 * changing the package between two calls, and compare the trees on disk. The last test comes in
 * through ProgramFolderFor and GetHallDir, which reach the same folder by way of environment
 * variables and the ini file.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/folders.h"
#include "platform/profile.h"
#include "platform/temp_folder.h"

namespace kelt::platform {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;
using test::TempFolder;

// Compares the text stored in the link, not the file it leads to, so a dangling link can match
// too. With the error code overloads a missing path gives false instead of an exception.
bool IsLinkTo(const std::string& path, const std::string& target) {
    std::error_code ec;
    return fs::is_symlink(path, ec) && fs::read_symlink(path, ec).string() == target;
}

// is_directory follows links, so the is_symlink check is what tells a real folder from a link to
// one.
bool IsRealDir(const std::string& path) {
    std::error_code ec;
    return !fs::is_symlink(path, ec) && fs::is_directory(path, ec);
}

// A fake install prefix (PREFIX/bin, PREFIX/share/kelt with a small data tree) and a fake
// user data folder, all inside one temporary folder.
class PlatformDataSeedTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The data folder data_ is deliberately not made here: creating it is part of what seeding
        // has to do.
        ASSERT_TRUE(MakeDirectories(bin_));
        ASSERT_TRUE(MakeDirectories(share_ + "skins/skin1"));
        ASSERT_TRUE(MakeDirectories(share_ + "Share/Image/face"));
        TempFolder::Write(share_ + "skins/skin1/skin.ini", "[skin]\n");
        TempFolder::Write(share_ + "Share/Image/face/face.ini", "[face]\n");
        TempFolder::Write(share_ + "readme.txt", "package\n");
    }

    // Keep this order: members are initialised as declared, and each path below is built from tmp_
    // or from prefix_.
    TempFolder tmp_;
    const std::string prefix_ = tmp_.Dir() + "prefix/";
    const std::string bin_ = prefix_ + "bin/";
    const std::string share_ = prefix_ + "share/kelt/";
    const std::string data_ = tmp_.Dir() + "data/kelt/";
};

TEST_F(PlatformDataSeedTest, FindsTheDataTreeOnlyBesideAnInstalledBinFolder) {
    ASSERT_TRUE(MakeDirectories(tmp_.Dir() + "build/bin"));
    ASSERT_TRUE(MakeDirectories(tmp_.Dir() + "odd/programs"));
    ASSERT_TRUE(MakeDirectories(tmp_.Dir() + "odd/share/kelt"));
    // The first two rows differ only in the trailing slash of the program folder; the result ends
    // in a slash either way.
    const struct {
        std::string programDir;
        std::string expected;
    } cases[] = {
        {bin_, share_},
        {prefix_ + "bin", share_},
        {tmp_.Dir() + "build/bin/", ""},     // a build tree has no share/kelt beside it
        {tmp_.Dir() + "odd/programs/", ""},  // share/kelt beside a folder that is not bin
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetInstalledDataDir(c.programDir), c.expected) << c.programDir;
    }
}

TEST_F(PlatformDataSeedTest, LinksFilesAndMakesTheUsersOwnFolders) {
    ASSERT_TRUE(SeedUserDataDir(share_, data_));
    EXPECT_TRUE(IsLinkTo(data_ + "readme.txt", share_ + "readme.txt"));
    EXPECT_TRUE(IsLinkTo(data_ + "skins/skin1/skin.ini", share_ + "skins/skin1/skin.ini"));
    EXPECT_EQ(TempFolder::Read(data_ + "Share/Image/face/face.ini"), "[face]\n");
    for (const char* dir : {"", "skins", "skins/skin1", "Share", "Share/Image/face"}) {
        EXPECT_TRUE(IsRealDir(data_ + dir)) << dir;
    }
    // The user's folder must be open to its owner only, so the permission bits are compared
    // exactly.
    struct stat st {};
    ASSERT_EQ(stat(data_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // What a program writes below a seeded folder stays in the user's folder.
    ASSERT_TRUE(MakeDirectories(data_ + "Share/advert"));
    // If Share were a single link to the package's folder, this write would land in the package's
    // tree.
    TempFolder::Write(data_ + "Share/advert/domain.dat", "x");
    EXPECT_FALSE(fs::exists(share_ + "Share/advert"));
}

TEST_F(PlatformDataSeedTest, KeepsWhatTheUserHas) {
    // Three names the package also uses are taken beforehand: a file by a file, a folder by a
    // dangling link, and a folder by a file. Seeding must pass over all three and still succeed.
    ASSERT_TRUE(MakeDirectories(data_ + "skins"));
    TempFolder::Write(data_ + "readme.txt", "mine\n");
    ASSERT_EQ(symlink("/nowhere/skin1", (data_ + "skins/skin1").c_str()), 0);
    TempFolder::Write(data_ + "Share", "a file where the package has a folder\n");

    ASSERT_TRUE(SeedUserDataDir(share_, data_));
    EXPECT_EQ(TempFolder::Read(data_ + "readme.txt"), "mine\n");
    EXPECT_TRUE(IsLinkTo(data_ + "skins/skin1", "/nowhere/skin1"));
    EXPECT_EQ(TempFolder::Read(data_ + "Share"), "a file where the package has a folder\n");
    EXPECT_FALSE(fs::exists(share_ + "skins/skin1/skin1"));
}

TEST_F(PlatformDataSeedTest, FollowsAnUpgradeOfThePackage) {
    // This first seeding stands for the older package. The changes after it add a file to a known
    // folder, add a new folder, and remove face.ini, which leaves the user's link to it dangling.
    ASSERT_TRUE(SeedUserDataDir(share_, data_));
    ASSERT_EQ(symlink((share_ + "gone.txt").c_str(), (data_ + "mine.txt").c_str()), 0);
    TempFolder::Write(share_ + "skins/skin1/new.png", "png");
    ASSERT_TRUE(MakeDirectories(share_ + "sounds"));
    TempFolder::Write(share_ + "sounds/2000.wav", "wav");
    fs::remove(share_ + "Share/Image/face/face.ini");

    ASSERT_TRUE(SeedUserDataDir(share_, data_));
    EXPECT_TRUE(IsLinkTo(data_ + "skins/skin1/new.png", share_ + "skins/skin1/new.png"));
    EXPECT_TRUE(IsLinkTo(data_ + "sounds/2000.wav", share_ + "sounds/2000.wav"));
    // is_symlink looks at the link itself. exists() would be false for a dangling link as well and
    // so could not show that the stale link was removed.
    EXPECT_FALSE(fs::is_symlink(data_ + "Share/Image/face/face.ini"));
    // A dangling link under another name is the user's, not a stale one of the package's.
    EXPECT_TRUE(fs::is_symlink(data_ + "mine.txt"));
}

TEST_F(PlatformDataSeedTest, RefusesADataFolderThatIsALink) {
    const std::string elsewhere = tmp_.Dir() + "elsewhere/";
    ASSERT_TRUE(MakeDirectories(elsewhere));
    // Only the parent is made, since the name data/kelt has to be free for the link.
    ASSERT_TRUE(MakeDirectories(tmp_.Dir() + "data"));
    ASSERT_EQ(symlink(elsewhere.c_str(), (tmp_.Dir() + "data/kelt").c_str()), 0);
    EXPECT_FALSE(SeedUserDataDir(share_, data_));
    // An empty target shows that nothing was written through the link before the refusal.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

TEST_F(PlatformDataSeedTest, InstalledProgramsUseTheSeededUserFolder) {
    // The variable names the parent folder; kelt/ is added to it, which gives data_.
    ScopedEnv xdg("XDG_DATA_HOME", tmp_.Dir() + "data");
    EXPECT_EQ(ProgramFolderFor(bin_), data_);
    EXPECT_TRUE(IsLinkTo(data_ + "skins/skin1/skin.ini", share_ + "skins/skin1/skin.ini"));

    // An installed hall's files (users/, Share/advert/) go to the same folder.
    ScopedEnv system("KELT_SYSTEM_DIR", tmp_.Dir() + "sys");
    // This variable would win over the ExePath entry written next.
    unsetenv("KELT_HALL_DIR");
    // ExePath names a program in the installed bin folder, so the hall folder must come out as the
    // seeded user folder and not as bin_ itself.
    ASSERT_TRUE(
        WritePrivateProfileString("SYSTEM", "ExePath", bin_ + "kelt-hall", GetPlatformIniPath()));
    EXPECT_EQ(GetHallDir(), data_);

    // Installed with the prefix ~/.local, the data tree is the user's data folder itself.
    {
        // Here prefix/share plus kelt/ is share_, so the package and the user's folder are one
        // tree. Its files must stay regular files and not turn into links to themselves, which is
        // why symlink_status, which does not follow links, is used.
        ScopedEnv own("XDG_DATA_HOME", prefix_ + "share");
        EXPECT_EQ(ProgramFolderFor(bin_), share_);
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(share_ + "readme.txt")));
        EXPECT_EQ(TempFolder::Read(share_ + "skins/skin1/skin.ini"), "[skin]\n");
    }

    // A build tree keeps its own folder and seeds nothing.
    const std::string build = tmp_.Dir() + "build/bin/";
    ASSERT_TRUE(MakeDirectories(build));
    EXPECT_EQ(ProgramFolderFor(build), build);
    EXPECT_TRUE(fs::is_empty(build));
}

}  // namespace
}  // namespace kelt::platform
