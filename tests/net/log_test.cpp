/*
 * Checks the dated file names and line layout of the log, then the log as it lands on disk. The
 * format tests pass fixed times. The NetLog tests start the log with a flag value, write lines and
 * read the file back as one text, asserting lengths and offsets that hold whatever the current
 * time is.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "net/nxl_log.h"
#include "tests_net_util.h"

namespace kelt::net {
namespace {

std::tm At(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return t;
}

TEST(NetLogFormat, FileNameAndLine) {
    EXPECT_EQ(NxlLogFileName("Game", At(2026, 12, 18)), "Game20261218.log");
    EXPECT_EQ(NxlLogFileName("NXLLog", At(2027, 1, 2)), "NXLLog20270102.log");
    EXPECT_EQ(NxlLogFormatLine(At(2026, 3, 4, 5, 6, 7), "abc", 0xA001D),
              "2026/03/04  05:06:07  abc\r\n");
    EXPECT_EQ(NxlLogFormatLine(At(2026, 11, 30, 23, 59, 58), "x", 0x80000),
              "2026/11/30  23:59:58  x");
}

class NetLog : public LogToTempDir {};

TEST_F(NetLog, LinesOfOneDayAppendToOneFileNamedAfterTheLog) {
    NxlLogInit("Game", 0xA001D);
    NxlLog("first %d", 1);
    NxlLog("second %s", "two");
    const std::string path = NxlLogCurrentPath();
    EXPECT_EQ(std::filesystem::path(path).parent_path(), dir_);
    EXPECT_EQ(std::filesystem::path(path).filename().string().rfind("Game", 0), 0u);
    const std::string text = LogText();
    // A line starts with a 22-character stamp: 10 for the date, 8 for the time and two pairs of
    // spaces. With 7 and 10 characters of text and two CRLF pairs the file holds 65 bytes.
    ASSERT_EQ(text.size(), 2 * 22 + 7 + 10 + 4);
    EXPECT_EQ(text.substr(22, 9), "first 1\r\n");
    EXPECT_EQ(text.substr(22 + 9 + 22), "second two\r\n");
    EXPECT_EQ(text[4], '/');
}

TEST_F(NetLog, FlagsDecideWhetherAndHowLinesAreWritten) {
    NxlLogInit(nullptr, 0x8);  // no file flag: nothing written
    NxlLog("lost");
    EXPECT_FALSE(std::filesystem::exists(NxlLogCurrentPath()));
    NxlLogInit(nullptr, 0x80000);  // file without line ends
    NxlLog("a");
    NxlLog("b");
    EXPECT_EQ(LogText().size(), 2 * (22 + 1));
    EXPECT_EQ(std::filesystem::path(NxlLogCurrentPath()).filename().string().rfind("NXLLog", 0),
              0u);
}

TEST_F(NetLog, LongMessagesAreCut) {
    NxlLogInit(nullptr, 0x80000);
    const std::string longText(5000, 'x');
    NxlLog("%s", longText.c_str());
    // The stamp does not count towards the cut: 4095 of the 5000 characters remain after its 22.
    EXPECT_EQ(LogText().size(), 22u + 4095u);
}

}  // namespace
}  // namespace kelt::net
