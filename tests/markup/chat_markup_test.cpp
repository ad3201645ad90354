/*
 * Feeds chat markup through three stages and compares the results with literal expectations:
 * cutting text into segments, parsing segments into formatted runs, and rewriting another user's
 * markup into a limited form. A table drives most of the parsing checks; each row checks the last
 * run in full and the earlier ones only by count, so a rule under test belongs in a row's final
 * segment. Separate tests cover what the table cannot show: formats resetting between runs, cuts
 * on invalid text, and the rewriting of foreign markup, whose output must pass through unchanged a
 * second time.
 */
#include "markup/chat_markup.h"

#include <gtest/gtest.h>

#include "markup/foreign_markup.h"

namespace kelt::markup {
namespace {

// One input with its two parser options, then the expected last run and the total number of runs.
// Rows are filled by position, so a new field must go in the same place in each row.
struct MarkupCase {
    const char* name;
    const char* markup;
    // Upper limit for a height read from s=. It cuts 5000 to 300 but leaves -40 alone, since only
    // the top is bounded here.
    int maxTextSize;
    bool linksEnabled;
    // The expected last run: its text, height, colour, face, target, effects and picture.
    const char* text;
    // True when the run began with a closed tag, even an empty or unknown one. An unclosed "<b" is
    // plain text and leaves it false.
    bool tagged;
    // 180 when no s= was read.
    int height;
    int color;
    const char* fontFace;
    // Filled from l= even while links are disabled; only the link flag depends on that option.
    const char* target;
    bool bold, italic, underline, link;
    // "<z=>" gives picture 0, so 0 is a real picture and kNo is needed to say there is none. At
    // most three characters are read: "1234" gives 123.
    int picture;
    // Segments that render nothing are not counted: "<><z=7>" gives one run, while "<c=255>x<y>z"
    // gives two.
    std::size_t runs;
};

constexpr int kNo = ChatRun::kNoFace;

// clang-format off
const MarkupCase kCases[] = {
    {"PlainText", "abc", 300, false, "abc", false, 180, 0, "宋体", "", false, false, false, false, kNo, 1},
    {"EmptyTagResets", "<>abc", 300, false, "abc", true, 180, 0, "宋体", "", false, false, false, false, kNo, 1},
    {"UnknownTagIsPlainTag", "<c=255>x<y>z", 300, false, "z", true, 180, 0, "宋体", "", false, false, false, false, kNo, 2},
    {"LessThanWithoutCloseIsText", "a<b", 300, false, "<b", false, 180, 0, "宋体", "", false, false, false, false, kNo, 2},
    {"ColourBoldUnderline", "<c=255,e=bu>x", 300, false, "x", true, 180, 255, "宋体", "", true, false, true, false, kNo, 1},
    {"AttributeOrderFree", "<e=ub,c=255>x", 300, false, "x", true, 180, 255, "宋体", "", true, false, true, false, kNo, 1},
    {"ItalicAndUnknownLetters", "<e=qix>x", 300, false, "x", true, 180, 0, "宋体", "", false, true, false, false, kNo, 1},
    {"HeightCutToMaximum", "<s=5000>x", 300, false, "x", true, 300, 0, "宋体", "", false, false, false, false, kNo, 1},
    {"NegativeHeightKept", "<s=-40>x", 300, false, "x", true, -40, 0, "宋体", "", false, false, false, false, kNo, 1},
    {"KeyNeedsSeparatorBefore", "<xs=300>x", 300, false, "x", true, 180, 0, "宋体", "", false, false, false, false, kNo, 1},
    {"OnlyFirstOccurrenceCounts", "<xs=1,s=240>x", 300, false, "x", true, 180, 0, "宋体", "", false, false, false, false, kNo, 1},
    {"BlankBeforeKey", "<c=1, s=240>x", 300, false, "x", true, 240, 1, "宋体", "", false, false, false, false, kNo, 1},
    {"NumberStopsAtLetter", "<c=255abc>x", 300, false, "x", true, 180, 255, "宋体", "", false, false, false, false, kNo, 1},
    {"NumberWithoutDigitsIsZero", "<c=>x", 300, false, "x", true, 180, 0, "宋体", "", false, false, false, false, kNo, 1},
    {"FaceReadsThreeCharacters", "<z=1234>", 300, false, "", true, 180, 0, "宋体", "", false, false, false, false, 123, 1},
    {"FaceBeforeText", "<z=7>hi", 300, false, "hi", true, 180, 0, "宋体", "", false, false, false, false, 7, 1},
    {"ResetThenFace", "<><z=7>", 300, false, "", true, 180, 0, "宋体", "", false, false, false, false, 7, 1},
    {"FaceZero", "<z=>", 300, false, "", true, 180, 0, "宋体", "", false, false, false, false, 0, 1},
    {"LinkWhileEnabled", "<e=l,l=page1>go", 300, true, "go", true, 180, 0, "宋体", "page1", false, false, false, true, kNo, 1},
    {"LinkLetterIgnoredWhileDisabled", "<e=l,l=page1>go", 300, false, "go", true, 180, 0, "宋体", "page1", false, false, false, false, kNo, 1},
    {"TargetCutAtComma", "<l=a/b?x=1,2,e=l>t", 300, true, "t", true, 180, 0, "宋体", "a/b?x=1", false, false, false, true, kNo, 1},
    {"FontFaceAndHeight", "<f=黑体,s=240>x", 300, false, "x", true, 240, 0, "黑体", "", false, false, false, false, kNo, 1},
    {"FontFaceCutTo31Chars", "<f=abcdefghijklmnopqrstuvwxyz0123456789>x", 300, false, "x", true, 180, 0, "abcdefghijklmnopqrstuvwxyz01234", "", false, false, false, false, kNo, 1},
    {"EmphasisPrefix", " 我说: <c=255,e=b,s=300>hi<>\r\n", 300, false, "\r\n", true, 180, 0, "宋体", "", false, false, false, false, kNo, 3},
    {"GreaterThanInsideRunText", "<c=255>a>b", 300, false, "a>b", true, 180, 255, "宋体", "", false, false, false, false, kNo, 1},
};
// clang-format on

void PrintTo(const MarkupCase& c, std::ostream* os) {
    *os << c.name;
}

class MarkupTable : public testing::TestWithParam<MarkupCase> {};

TEST_P(MarkupTable, LastRunFormat) {
    const MarkupCase& c = GetParam();
    const std::vector<ChatRun> runs = ParseMarkup(c.markup, {c.maxTextSize, c.linksEnabled});
    // Must stop the test on a mismatch: back() on an empty vector is undefined, and the rows all
    // expect at least one run.
    ASSERT_EQ(runs.size(), c.runs);
    const ChatRun& run = runs.back();
    EXPECT_EQ(run.text, c.text);
    EXPECT_EQ(run.format.tagged, c.tagged);
    EXPECT_EQ(run.format.height, c.height);
    EXPECT_EQ(run.format.color, c.color);
    EXPECT_EQ(run.format.face, c.fontFace);
    EXPECT_EQ(run.format.linkTarget, c.target);
    EXPECT_EQ(run.format.bold, c.bold);
    EXPECT_EQ(run.format.italic, c.italic);
    EXPECT_EQ(run.format.underline, c.underline);
    EXPECT_EQ(run.format.link, c.link);
    EXPECT_EQ(run.face, c.picture);
}

INSTANTIATE_TEST_SUITE_P(Cases, MarkupTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<MarkupCase>& param) {
                             // GoogleTest accepts only letters, digits and underscores here, and
                             // the names must be unique within the suite.
                             return std::string(param.param.name);
                         });

// The cut comes before a '<' whether or not a '>' follows, so "<<e" gives a lone "<" and then
// "<e".
TEST(ChatMarkup, SegmentsStartAtEveryLessThan) {
    const std::vector<std::string_view> segments = SplitSegments("a<b<c>d<<e");
    const std::vector<std::string_view> expected = {"a", "<b", "<c>d", "<", "<e"};
    EXPECT_EQ(segments, expected);
    // A text beginning with a tag has an empty first segment, which renders nothing.
    EXPECT_EQ(SplitSegments("<c=1>x").front(), "");
    // Empty input gives no runs at all, not one empty run.
    EXPECT_TRUE(ParseMarkup("", {}).empty());
}

// A tag starts again from the defaults instead of adding to the one before: the second names only
// a height, so colour returns to 0 and bold goes off.
TEST(ChatMarkup, FormatDoesNotCarryOver) {
    const std::vector<ChatRun> runs = ParseMarkup("<c=255,e=b>red<s=240>big", {300, false});
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].format.color, 255);
    EXPECT_TRUE(runs[0].format.bold);
    EXPECT_EQ(runs[1].format.color, 0);
    EXPECT_FALSE(runs[1].format.bold);
    EXPECT_EQ(runs[1].format.height, 240);
}

TEST(ChatMarkup, CutsAreBoundedInBytesForInvalidText) {
    // 0x80 and 0xBF are UTF-8 continuation bytes with no lead byte before them. A cut that counted
    // only lead bytes would find no characters and keep everything, so the limit is checked in
    // bytes, at four per character, the longest UTF-8 form.
    const std::string junk(145, '\x80');
    const std::vector<ChatRun> runs =
        ParseMarkup("<f=" + junk + ",l=" + std::string(2000, '\xBF') + ">x", {300, true});
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_LE(runs[0].format.face.size(), 4 * ChatRunFormat::kMaxFaceChars);
    EXPECT_LE(runs[0].format.linkTarget.size(), 4 * ChatRunFormat::kMaxTargetChars);
}

// Another user's markup: kept, but on one line and readable.
TEST(ForeignMarkup, TamedToOneReadableLine) {
    const int white = ClampColorLuma(0xFFFFFF, 150);
    // White comes down to an equal grey, 150 in each of the three colour bytes, or 9868950 as the
    // decimal number that the white rows expect after c=.
    EXPECT_EQ(white, 150 | 150 << 8 | 150 << 16);
    // A closed tag is written out again with height and colour always explicit, height held
    // between 180 and 300, and the effects in the order b, i, u. CR LF turns into one blank, so
    // "hi\r\n <" ends up with two. An unclosed '<' becomes the full-width sign, which the parser
    // does not take for a tag.
    struct Case {
        const char* name;
        std::string markup;
        std::string tamed;
    } cases[] = {
        {"PlainName", "电脑甲", "电脑甲"},
        {"ForgedSystemLine", "hi\r\n <c=255>alice离开第1桌", "hi  <s=180,c=255>alice离开第1桌"},
        {"LoneBreaks", "a\nb\rc\u2028d\u2029e\u0085f\x0b", "a b c d e f "},
        {"InvisibleSize", "<s=0>x", "<s=180,c=0>x"},
        {"NegativeSize", "<s=-40>x", "<s=180,c=0>x"},
        {"HugeSize", "<s=5000>x", "<s=300,c=0>x"},
        {"EmphasisKept", "<c=255,e=b,s=300>x", "<s=300,c=255,e=b>x"},
        {"WhiteText", "<c=16777215>x", "<s=180,c=" + std::to_string(white) + ">x"},
        {"AllBitsColour", "<c=-1>x", "<s=180,c=" + std::to_string(white) + ">x"},
        {"DarkColourKept", "<c=8421440>x", "<s=180,c=8421440>x"},
        {"LinksAndFontsDropped", "<e=bilu,l=file:///etc/passwd,f=Wingdings>x",
         "<s=180,c=0,e=biu>x"},
        {"FaceKept", "<><z=7>", "<s=180,c=0><s=180,c=0,z=7>"},
        {"EmptyTagIsDefault", "<>x", "<s=180,c=0>x"},
        {"OpenLessThan", "a<b", "a＜b"},
        {"OpenLessThanAtEnd", "bob<s=0", "bob＜s=0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TameForeignMarkup(c.markup), c.tamed) << c.name;
        // Taming is stable: what it writes needs no second pass.
        EXPECT_EQ(TameForeignMarkup(c.tamed), c.tamed) << c.name;
    }
}

}  // namespace
}  // namespace kelt::markup
