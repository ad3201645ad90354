// The lobby's parts that need no network: frames, names, the log-in throttle, password
// hashes and the account file.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include "lobby/account_store.h"
#include "lobby/login_throttle.h"
#include "lobby/password_hasher.h"
#include "lobby/wire/frame_codec.h"
#include "platform/temp_folder.h"

namespace kelt::lobby {
namespace {

using wire::CFrameReader;
using Status = CFrameReader::Status;

std::string LengthPrefix(uint32_t n) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) {
        s[i] = static_cast<char>((n >> (8 * i)) & 0xff);
    }
    return s;
}

void Feed(CFrameReader& r, const std::string& bytes) {
    r.Append(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

wire::Envelope LoginEnvelope(const std::string& name) {
    wire::Envelope e;
    e.set_request_id(7);
    e.mutable_login()->set_name(name);
    e.mutable_login()->set_password("secret-pw");
    return e;
}

TEST(LobbyFrames, ArriveInAnyPiecesAndInOrder) {
    const std::string two =
        wire::EncodeFrame(LoginEnvelope("ann")) + wire::EncodeFrame(LoginEnvelope("bob"));
    for (size_t piece : {size_t{1}, size_t{3}, size_t{5}, two.size()}) {
        CFrameReader r;
        std::vector<std::string> names;
        for (size_t at = 0; at < two.size(); at += piece) {
            Feed(r, two.substr(at, piece));
            wire::Envelope e;
            while (r.Next(&e) == Status::kFrame) {
                names.push_back(e.login().name());
                EXPECT_EQ(e.request_id(), 7u);
            }
        }
        EXPECT_EQ(names, (std::vector<std::string>{"ann", "bob"})) << "pieces of " << piece;
        EXPECT_EQ(r.Buffered(), 0u);
    }
}

TEST(LobbyFrames, BadInputIsRefused) {
    wire::Envelope other = LoginEnvelope("ann");
    other.set_version(wire::kWireVersion + 1);
    const std::string otherVersion = other.SerializeAsString();
    const struct {
        const char* what;
        std::string bytes;
        Status expected;
    } cases[] = {
        {"length above the cap", LengthPrefix(wire::kMaxFrameBytes + 1), Status::kBad},
        {"length 4 GiB", LengthPrefix(0xffffffffu), Status::kBad},
        {"not an envelope", LengthPrefix(3) + "\xff\xff\xff", Status::kBad},
        {"another version", LengthPrefix(static_cast<uint32_t>(otherVersion.size())) + otherVersion,
         Status::kWrongVersion},
        {"half a frame", LengthPrefix(10) + "abc", Status::kNeedMore},
        {"empty envelope has no version", LengthPrefix(0), Status::kWrongVersion},
    };
    for (const auto& c : cases) {
        CFrameReader r;
        Feed(r, c.bytes);
        wire::Envelope e;
        EXPECT_EQ(r.Next(&e), c.expected) << c.what;
    }
    // After a bad frame the reader stays broken: the connection must end.
    CFrameReader r;
    Feed(r, LengthPrefix(0xffffffffu));
    wire::Envelope e;
    EXPECT_EQ(r.Next(&e), Status::kBad);
    Feed(r, wire::EncodeFrame(LoginEnvelope("ann")));
    EXPECT_EQ(r.Next(&e), Status::kBad);
}

TEST(AccountNames, FitTheClientsNameFields) {
    const struct {
        const char* name;
        bool valid;
    } cases[] = {
        {"ab", true},
        {"a", false},
        {"张三", true},
        {"abcdefghijklmnop", true},                   // 16
        {"abcdefghijklmnopq", false},                 // 17
        {"张三李四王五赵六钱七孙八周九吴十", false},  // 16 characters but 32 GBK bytes
        {"张三李四王五赵六钱七孙八周九吴", true},     // 15 characters, 30 GBK bytes
        {" ann", false},
        {"ann ", false},
        {"an\tn", false},
        {"an\nn", false},
        {"😀😀", false},  // no GBK form
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidAccountName(c.name), c.valid) << c.name;
    }
    EXPECT_FALSE(IsValidPassword("short"));
    EXPECT_TRUE(IsValidPassword("longenough"));
    EXPECT_FALSE(IsValidPassword(std::string(129, 'x')));
}

TEST(LoginThrottle, SlowsAnAccountAndAnAddress) {
    CLoginThrottle t;
    const auto t0 = CLoginThrottle::Clock::now();
    using std::chrono::milliseconds;
    for (int i = 0; i < CLoginThrottle::kFreeFailures; ++i) {
        t.Failed("ann", "10.0.0.1", t0);
        EXPECT_EQ(t.WaitFor("ann", "10.0.0.1", t0), CLoginThrottle::Clock::duration::zero());
    }
    t.Failed("ann", "10.0.0.1", t0);
    EXPECT_EQ(t.WaitFor("ann", "10.0.0.2", t0), CLoginThrottle::kFirstDelay) << "the account";
    EXPECT_EQ(t.WaitFor("bob", "10.0.0.1", t0), CLoginThrottle::kFirstDelay) << "the address";
    EXPECT_EQ(t.WaitFor("bob", "10.0.0.2", t0), CLoginThrottle::Clock::duration::zero());
    t.Failed("ann", "10.0.0.1", t0);
    EXPECT_EQ(t.WaitFor("ann", "x", t0), 2 * CLoginThrottle::kFirstDelay) << "doubles";
    for (int i = 0; i < 20; ++i) {
        t.Failed("ann", "10.0.0.1", t0);
    }
    EXPECT_EQ(t.WaitFor("ann", "x", t0), CLoginThrottle::kMaxDelay) << "capped";
    EXPECT_EQ(t.WaitFor("ann", "x", t0 + CLoginThrottle::kMaxDelay),
              CLoginThrottle::Clock::duration::zero());
    t.Succeeded("ann");
    EXPECT_EQ(t.WaitFor("ann", "x", t0), CLoginThrottle::Clock::duration::zero());
    EXPECT_GT(t.WaitFor("carl", "10.0.0.1", t0), CLoginThrottle::Clock::duration::zero())
        << "a success clears the account, not the address it was guessed from";
}

TEST(PasswordHashes, AreArgon2idAndCheckThePassword) {
    ASSERT_GE(sodium_init(), 0);
    std::string hash;
    ASSERT_TRUE(CPasswordHasher::HashNow("correct horse", crypto_pwhash_OPSLIMIT_MIN,
                                         crypto_pwhash_MEMLIMIT_MIN, &hash));
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
    EXPECT_EQ(hash.find("correct horse"), std::string::npos);
    EXPECT_TRUE(CPasswordHasher::VerifyNow("correct horse", hash));
    EXPECT_FALSE(CPasswordHasher::VerifyNow("correct horsE", hash));
    EXPECT_FALSE(CPasswordHasher::VerifyNow("correct horse", ""));
    EXPECT_FALSE(CPasswordHasher::VerifyNow("correct horse", "$argon2id$garbage"));
    std::string again;
    ASSERT_TRUE(CPasswordHasher::HashNow("correct horse", crypto_pwhash_OPSLIMIT_MIN,
                                         crypto_pwhash_MEMLIMIT_MIN, &again));
    EXPECT_NE(hash, again) << "each hash has its own salt";
}

TEST(AccountStore, NamesAreUniqueWithoutRegardToCase) {
    kelt::test::TempFolder dir;
    const std::string path = dir.File("lobby.db");
    CAccountStore store;
    std::string error;
    ASSERT_TRUE(store.Open(path, &error)) << error;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "the hash file is the owner's only";
    Account ann;
    Account bob;
    ASSERT_TRUE(store.Create("Ann", "h1", &ann));
    ASSERT_TRUE(store.Create("bob", "h2", &bob));
    EXPECT_EQ(ann.userId, CAccountStore::kFirstUserId);
    EXPECT_EQ(bob.userId, CAccountStore::kFirstUserId + 1);
    Account clash;
    EXPECT_FALSE(store.Create("ann", "h3", &clash));
    Account found;
    ASSERT_TRUE(store.Find("ANN", &found));
    EXPECT_EQ(found.userId, ann.userId);
    EXPECT_EQ(found.name, "Ann");
    ASSERT_TRUE(store.SetPasswordHash(ann.userId, "h4"));
    ASSERT_TRUE(store.Find("ann", &found));
    EXPECT_EQ(found.passwordHash, "h4");
    EXPECT_FALSE(store.SetPasswordHash(424242, "h5"));
    EXPECT_FALSE(store.Find("carl", &found));
}

}  // namespace
}  // namespace kelt::lobby
