/*
 * Checks the reading and writing of ini files against a small sample full of awkward lines. The
 * fixture writes the sample afresh for each test, so a test may change it freely. Readers fall
 * back to the caller's default, and writers are often checked on the whole file text, since a
 * write must leave the lines it does not concern byte for byte. There is no open or save step:
 * each call takes the path, and a value can be read back right after it is written.
 */
#include "platform/profile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/temp_folder.h"

namespace kelt::platform {
namespace {

using test::TempFolder;

// GameSet occurs twice in different case, with two values for Silence, so that a search which goes
// on past the first section is noticed. Every line ends in CRLF, which added lines have to follow.
constexpr const char* kSample =
    "; game settings\r\n"
    "top=outside any section\r\n"
    "[GameSet]\r\n"
    "  Silence = 1 \r\n"
    "BankerColor=-16512\r\n"
    "Empty=\r\n"
    "Word=abc\r\n"
    "Digits=12abc\r\n"
    "Huge=99999999999\r\n"
    "Quoted=\"  spaced  \"\r\n"
    "Name=庄家黑５\r\n"
    "noequals line\r\n"
    "\r\n"
    "[SKIN]\r\n"
    "Path=/a/b/skin.ini\r\n"
    "[gameset]\r\n"
    "Silence=7\r\n"
    "Second=only here\r\n";

class PlatformProfileTest : public ::testing::Test {
protected:
    void SetUp() override { TempFolder::Write(path_, kSample); }
    // folder_ must stay above path_, whose initialiser uses it.
    TempFolder folder_;
    std::string path_ = folder_.File("kelt.ini");
};

struct IntCase {
    const char* section;
    const char* key;
    int defaultValue;
    int expected;
};

TEST_F(PlatformProfileTest, ReadsIntegers) {
    // Empty and Word share the default 42 so that the results tell them apart: no text gives the
    // default, text without a number gives 0. Silence must be 1 from the first section, not 7 from
    // the second.
    const IntCase cases[] = {
        {"GAMESET", "silence", 5, 1},           // names without regard to case, blanks
        {"GAMESET", "BankerColor", 0, -16512},  // sign
        {"GAMESET", "Empty", 42, 42},           // empty value: default
        {"GAMESET", "Word", 42, 0},             // no number: 0
        {"GAMESET", "Digits", 0, 12},           // stops at the first non-digit
        {"GAMESET", "Huge", 0, 2147483647},     // clamped
        {"GAMESET", "Missing", 9, 9},
        {"GAMESET", "Second", 9, 9},  // the first matching section wins
        {"NOSECTION", "Silence", 3, 3},
        {"GAMESET", "top", 4, 4},  // lines before any section never match
        {"GAMESET", "noequals line", 6, 6},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GetPrivateProfileInt(c.section, c.key, c.defaultValue, path_), c.expected)
            << c.section << "/" << c.key;
    }
    // A file that is missing or cannot be read as one gives the default, not an error.
    EXPECT_EQ(GetPrivateProfileInt("GAMESET", "Silence", 5, folder_.File("missing.ini")), 5);
    EXPECT_EQ(GetPrivateProfileInt("GAMESET", "Silence", 5, folder_.Dir()), 5);  // a folder
}

TEST_F(PlatformProfileTest, ReadsTextsCutToTheCallersLimit) {
    EXPECT_EQ(GetPrivateProfileString("skin", "PATH", "x", path_), "/a/b/skin.ini");
    // The limit counts bytes of text without a terminator, so 4 gives exactly "/a/b".
    EXPECT_EQ(GetPrivateProfileString("SKIN", "Path", "x", path_, 4), "/a/b");
    EXPECT_EQ(GetPrivateProfileString("SKIN", "Nope", "fallback", path_), "fallback");
    // The limit cuts the default as well as a stored value.
    EXPECT_EQ(GetPrivateProfileString("SKIN", "Nope", "fallback", path_, 3), "fal");
    // The enclosing quotes are dropped and the blanks inside them kept.
    EXPECT_EQ(GetPrivateProfileString("GAMESET", "Quoted", "", path_), "  spaced  ");
    EXPECT_EQ(GetPrivateProfileString("GAMESET", "Name", "", path_), "庄家黑５");
    // 庄 is 3 bytes in UTF-8: a 4-byte limit keeps one character, never a broken one.
    EXPECT_EQ(GetPrivateProfileString("GAMESET", "Name", "", path_, 4), "庄");
    // The first character needs 3 bytes, so a limit of 2 leaves nothing.
    EXPECT_EQ(GetPrivateProfileString("GAMESET", "Name", "", path_, 2), "");
}

TEST_F(PlatformProfileTest, WritingAKeyKeepsEveryOtherLine) {
    ASSERT_TRUE(WritePrivateProfileString("gameSET", "SILENCE", "0", path_));
    std::string expected = kSample;
    // The 14 characters replaced are the whole old line without its line end. The indentation and
    // the file's own spelling of the key stay, while the blanks around the equals sign and after
    // the value go. Silence=7 in the later section is untouched.
    expected.replace(expected.find("  Silence = 1 "), 14, "  Silence=0");
    EXPECT_EQ(TempFolder::Read(path_), expected);
    EXPECT_EQ(GetPrivateProfileInt("GAMESET", "Silence", 5, path_), 0);
}

TEST_F(PlatformProfileTest, NewKeyGoesToTheEndOfItsSectionAndNewSectionToTheEnd) {
    // The section name matches twice, and the key must go into the first, where a reader will look
    // for it.
    ASSERT_TRUE(WritePrivateProfileInt("GAMESET", "WidthFlag", 1, path_));
    ASSERT_TRUE(WritePrivateProfileString("ADVERT", "WWW3", "http://example.org/", path_));
    const std::string text = TempFolder::Read(path_);
    // Before the blank line that separates the sections, with the file's own line end.
    EXPECT_NE(text.find("noequals line\r\nWidthFlag=1\r\n\r\n[SKIN]"), std::string::npos) << text;
    // The new section follows the last line directly, with no blank line put between them.
    EXPECT_NE(text.find("Second=only here\r\n[ADVERT]\r\nWWW3=http://example.org/\r\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(GetPrivateProfileInt("GAMESET", "WidthFlag", 0, path_), 1);
}

TEST_F(PlatformProfileTest, WriteCreatesTheFile) {
    const std::string path = folder_.File("new.ini");
    ASSERT_TRUE(WritePrivateProfileString("SYSTEM", "UniqueID", "abc", path));
    // With no earlier line end to follow, a new file gets plain "\n".
    EXPECT_EQ(TempFolder::Read(path), "[SYSTEM]\nUniqueID=abc\n");
    // Missing parent folders are not made; the write fails.
    EXPECT_FALSE(
        WritePrivateProfileString("SYSTEM", "UniqueID", "abc", folder_.File("no/such/folder.ini")));
}

// A secret never sits in a file others may read: the new file is made 0600 before its first
// byte, and a file that was wider is replaced by one that is not.
TEST_F(PlatformProfileTest, SecretsAreWrittenForTheOwnerOnly) {
    struct Case {
        const char* name;
        bool exists;
        mode_t before;
    };
    const Case cases[] = {{"NewFile", false, 0}, {"FileOthersCouldRead", true, 0644}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = folder_.File(std::string(c.name) + ".ini");
        if (c.exists) {
            TempFolder::Write(path, "[SYSTEM]\nOther=1\n");
            // An explicit chmod is needed, since the mode of a newly made file depends on the
            // umask.
            ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
        }
        ASSERT_TRUE(WritePrivateProfileSecret("SYSTEM", "HallKey", "00ff", path));
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        EXPECT_EQ(GetPrivateProfileString("SYSTEM", "HallKey", "", path), "00ff");
    }
    // Ordinary values keep the file's mode.
    ASSERT_EQ(::chmod(path_.c_str(), 0640), 0);
    ASSERT_TRUE(WritePrivateProfileString("SKIN", "Path", "/x", path_));
    struct stat st {};
    ASSERT_EQ(::stat(path_.c_str(), &st), 0);
    // 0640 differs both from the 0600 of a secret and from the usual 0644 of a new file, so it can
    // only be the mode set above.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST_F(PlatformProfileTest, RefusesLineBreaksThatWouldAddLines) {
    // Written as it stands, this value would end the Path line after "a" and add a section EVIL
    // with a key x. In the third call the bracket would close the section's header too early.
    EXPECT_FALSE(WritePrivateProfileString("SKIN", "Path", "a\n[EVIL]\nx=1", path_));
    EXPECT_FALSE(WritePrivateProfileString("SKIN", "Pa\nth", "a", path_));
    EXPECT_FALSE(WritePrivateProfileString("SK]IN", "Path", "a", path_));
    // A refused write leaves the file exactly as it was.
    EXPECT_EQ(TempFolder::Read(path_), kSample);
}

TEST_F(PlatformProfileTest, DeletesAKey) {
    ASSERT_TRUE(DeletePrivateProfileKey("SKIN", "path", path_));
    EXPECT_EQ(GetPrivateProfileString("SKIN", "Path", "gone", path_), "gone");
    // Deleting is about the end state: a key that is already gone counts as success.
    EXPECT_TRUE(DeletePrivateProfileKey("SKIN", "path", path_));  // nothing left to delete
}

TEST_F(PlatformProfileTest, MalformedFileGivesDefaultsAndKeepsItsLines) {
    const char raw[] = "no section here\n\x01\x02\xff\xfe binary\0bytes\n";
    // The length is passed because the text holds a zero byte, at which a string built from the
    // pointer alone would stop. The 1 taken off is the literal's own terminator.
    std::string junk(raw, sizeof raw - 1);
    junk += std::string(100000, 'x');  // one very long line without a line end
    TempFolder::Write(path_, junk);
    EXPECT_EQ(GetPrivateProfileInt("GAMESET", "Silence", 3, path_), 3);
    ASSERT_TRUE(WritePrivateProfileInt("GAMESET", "Silence", 1, path_));
    // The long last line has no line end, so one is added before the new header; otherwise
    // "[GAMESET]" would become the tail of that line and never be found.
    EXPECT_EQ(TempFolder::Read(path_), junk + "\n[GAMESET]\nSilence=1\n");
    EXPECT_EQ(GetPrivateProfileInt("GAMESET", "Silence", 3, path_), 1);
}

}  // namespace
}  // namespace kelt::platform
