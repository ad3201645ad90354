/*
 * Pins down which page addresses may be opened and how the list of allowed domains gets from an
 * enciphered file to that decision. The address rules run as a table in which each row is its own
 * test, and plain tests cover the scheme helpers and the building of the advert address. The file
 * tests share a fixture that gives each one a fresh directory. They write a list, load it back
 * under a key and in one case pass the loaded list to the address check, so both halves are tested
 * together.
 */
#include "webfilter/url_filter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kelt::webfilter {
namespace {

// KeyFromPlatformIni spells the same bytes out as hex text, so a change here must be made there
// too.
const DomainKey kKey = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88,
                        0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xF0, 0x01};

struct UrlCase {
    const char* name;
    std::string_view address;
    std::vector<std::string> allowed;
    bool expected;
};

// A host passes if its full name, its name without the first label or its last two labels are
// listed. With "a.b.c" and "b.c" listed, x.y.b.c fails as x.y.b.c and as y.b.c, then passes as
// b.c. Ports count on neither side: an entry for port 8080 admits port 9.
const UrlCase kUrlCases[] = {
    {"ListedName", "http://a.b.c/p", {"a.b.c"}, true},
    {"NameWithoutFirstLabel", "http://d.a.b.c/", {"a.b.c"}, true},
    {"LastTwoLabelsNotListed", "http://d.b.c/", {"a.b.c"}, false},
    {"LastTwoLabelsListed", "http://x.y.b.c/", {"a.b.c", "b.c"}, true},
    {"UpperCaseAddress", "HTTP://A.B.C/", {"a.b.c"}, true},
    {"JavascriptWithoutList", "javascript:void(0)", {}, true},
    {"HttpsAllowed", "https://a.b.c/", {"a.b.c"}, true},
    {"AnyPort", "http://a.b.c:8080/x", {"a.b.c"}, true},
    {"ListedEntryWithPort", "http://127.0.0.1:9/advert", {"127.0.0.1:8080"}, true},
    {"TrailingDot", "http://a.b.c./", {"a.b.c"}, true},
    {"EmptyHost", "http:///x", {"a.b.c"}, false},
    {"EmptyListRefusesAll", "http://a.b.c/", {}, false},
    {"BareNameWithoutDot", "http://intranet/", {"intranet"}, true},
    {"UnlistedBareName", "http://other/", {"intranet"}, false},
    {"AppSchemeFiltered", "vrnapp:z", {"a.b.c"}, false},
    // Hostile addresses: the host decides, never a prefix of the text.
    {"JavascriptAsUserinfo", "http://javascript:x@evil.example/", {"a.b.c"}, false},
    {"ListedNameAsUserinfo", "http://a.b.c@evil.example/", {"a.b.c"}, false},
    {"UserinfoIgnored", "http://evil.example@a.b.c/", {"a.b.c"}, true},
    {"TwoAtSigns", "http://x@a.b.c@evil.example/", {"a.b.c"}, false},
    {"ListedNameAsLabelPrefix", "http://a.b.c.evil.example/", {"a.b.c"}, false},
    {"ListedNameAsTextSuffix", "http://xa.b.c/", {"a.b.c"}, false},
    {"OtherSchemeWithListedTail", "ftp:x.a.b.c", {"a.b.c"}, false},
    {"DataWithListedTail", "data:,x.a.b.c", {"a.b.c"}, false},
    {"FileScheme", "file:///etc/passwd", {"a.b.c"}, false},
    {"FtpToListedHost", "ftp://a.b.c/", {"a.b.c"}, false},
    {"BackslashAuthority", "http://a.b.c\\@evil.example/", {"a.b.c"}, false},
    {"PercentEncodedHost", "http://%61.b.c/", {"a.b.c"}, false},
    {"BlankInAddress", "http://a.b.c /", {"a.b.c"}, false},
    {"NoSlashesAfterScheme", "http:a.b.c", {"a.b.c"}, false},
    {"Ipv6Literal", "http://[::1]/", {"::1", "[::1]"}, false},
    {"EmbeddedZero", std::string_view("http://a.b.c\0.evil/", 20), {"a.b.c"}, false},
    {"NotAnAddress", "a.b.c", {"a.b.c"}, false},
};

// GoogleTest finds this overload by argument type and prints the row's name in failure messages
// instead of its raw bytes.
void PrintTo(const UrlCase& c, std::ostream* os) {
    *os << c.name;
}

class UrlTable : public testing::TestWithParam<UrlCase> {};

TEST_P(UrlTable, Decision) {
    EXPECT_EQ(IsUrlAllowed(GetParam().address, GetParam().allowed), GetParam().expected);
}

// The row name becomes the end of the test name, as in Cases/UrlTable.Decision/ListedName, so it
// must be unique and hold no blanks or punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, UrlTable, testing::ValuesIn(kUrlCases),
                         [](const testing::TestParamInfo<UrlCase>& param) {
                             return std::string(param.param.name);
                         });

// The scheme is compared without regard to case, while IsBlank takes the whole address, so a
// fragment after it is refused. ToHttp keeps the text from the colon on, which leaves a bare
// "http" when there is no colon.
TEST(UrlSchemes, PredicatesAndHttpForm) {
    EXPECT_TRUE(IsOldScheme("vrnold://x/y"));
    EXPECT_TRUE(IsNewScheme("VRNNEW:abc"));
    EXPECT_FALSE(IsOldScheme("vrnapp:z"));
    EXPECT_FALSE(IsNewScheme("vrnapp:z"));
    EXPECT_TRUE(IsAppScheme("VrnApp:z"));
    EXPECT_TRUE(IsBlank("ABOUT:blank"));
    EXPECT_FALSE(IsBlank("about:blank#x"));
    EXPECT_TRUE(IsHttp("Http://x"));
    EXPECT_EQ(ToHttp("vrnold://host/path"), "http://host/path");
    EXPECT_EQ(ToHttp("nocolon"), "http");
}

// The setting wins once trimmed; one that holds only blanks counts as unset, and the address is
// then built from the web base and the room number.
TEST(AdvertAddress, SettingOrRoomWebBase) {
    EXPECT_EQ(MakeAdvertAddress("", "W", 7), "W/advert/window/7/mk.htm");
    EXPECT_EQ(MakeAdvertAddress("  http://x/y  ", "W", 7), "http://x/y");
    EXPECT_EQ(MakeAdvertAddress("   ", "W", 7), "W/advert/window/7/mk.htm");
    EXPECT_EQ(MakeAdvertAddress("", "", 7), "");  // no page at all, not a relative address
}

class DomainFile : public testing::Test {
protected:
    void SetUp() override {
        // The process id and test name keep tests that run in parallel out of each other's files.
        dir_ = std::filesystem::temp_directory_path() /
               ("kelt_domain_" + std::to_string(::getpid()) + "_" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
        path_ = (dir_ / "domain.dat").string();
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::filesystem::path dir_;
    std::string path_;
};

TEST_F(DomainFile, RoundTripLowerCasesAndStopsAtShortBlock) {
    ASSERT_TRUE(WriteAllowedDomains(path_, kKey, {"Example.COM", "a.b.c"}));
    // Each name takes one 64-byte block, so two names give 128 bytes.
    EXPECT_EQ(std::filesystem::file_size(path_), 128u);
    {
        // The inner scope closes the stream, so the extra bytes are on disk before the load.
        std::ofstream tail(path_, std::ios::binary | std::ios::app);
        tail << "short";  // a trailing partial block is not read
    }
    std::vector<std::string> list;
    EXPECT_EQ(LoadAllowedDomains(path_, kKey, list), 2);
    EXPECT_EQ(list, (std::vector<std::string>{"example.com", "a.b.c"}));
    // The blocks are enciphered: the names are not in the file in the clear.
    std::ifstream in(path_, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(bytes.find("a.b.c"), std::string::npos);
}

TEST_F(DomainFile, MissingFileAndWrongKeyGiveNoUsableNames) {
    std::vector<std::string> list;
    EXPECT_EQ(LoadAllowedDomains(path_ + ".none", kKey, list), 0);
    EXPECT_TRUE(list.empty());
    ASSERT_TRUE(WriteAllowedDomains(path_, kKey, {"a.b.c"}));
    DomainKey other = kKey;
    // One flipped bit makes a different key. The load's count is not checked, since only the
    // outcome matters: no name it yields may admit the host.
    other[0] ^= 1;
    LoadAllowedDomains(path_, other, list);
    EXPECT_FALSE(IsUrlAllowed("http://a.b.c/", list));
    // A name of 64 characters, as long as a whole block, is refused.
    EXPECT_FALSE(WriteAllowedDomains(path_, kKey, {std::string(64, 'x')}));
}

TEST_F(DomainFile, KeyFromPlatformIni) {
    const std::string ini = (dir_ / "gchn.ini").string();
    {
        std::ofstream out(ini);
        out << "[SYSTEM]\nDomainKey=112233445566778899aabbccddeef001\n";
    }
    DomainKey key{};
    ASSERT_TRUE(ReadDomainKey(ini, key));
    EXPECT_EQ(key, kKey);
    {
        std::ofstream out(ini);
        // Reopening truncates the file, so this value, both too short and not all hex, is the only
        // one left to read.
        out << "[SYSTEM]\nDomainKey=1122zz\n";
    }
    EXPECT_FALSE(ReadDomainKey(ini, key));
}

}  // namespace
}  // namespace kelt::webfilter
