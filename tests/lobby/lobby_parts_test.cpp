// The lobby's parts that need no network: frames, names, the log-in throttle, password
// hashes and the accounts, in a file or in PostgreSQL.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <algorithm>
#include <asio.hpp>
#include <cstdlib>
#include <filesystem>

#include "lobby/account_names.h"
#include "lobby/account_store.h"
#include "lobby/login_throttle.h"
#include "lobby/operator_log.h"
#include "lobby/password_hasher.h"
#include "lobby/prefix_budget.h"
#include "lobby/wire/frame_codec.h"
#include "net/address_prefix.h"
#include "pg/pg_cluster.h"
#include "platform/temp_folder.h"
#include "sqlstore/backend.h"
#include "support/status_assert.h"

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
        {"<img src=x>", false},  // markup
        {"<c=255>x", false},
        {"a&b", false},
        {"o'neil", false},
        {"ann\"", false},
        {"ａｌｉｃｅ", true},  // fullwidth: kept as "alice"
        {"a\u3000b", true},    // an ideographic space is a blank after NFKC
        {"a  b", false},       // two blanks
        {"a\u200bb", false},   // zero-width space
        {"a\u200db", false},   // zero-width joiner
        {"ab\u202e", false},   // right-to-left override
        {"a\u2066b", false},   // left-to-right isolate
        {"a\u200fb", false},   // right-to-left mark
        {"\ufeffab", false},   // byte order mark
        {"a\u00adb", false},   // soft hyphen
        {"ab\ufe0f", false},   // variation selector
        {"a\u3164b", false},   // Hangul filler, default-ignorable
        {"a\ue000b", false},   // private use
        {"\xff\xfe"
         "ab",
         false},  // no UTF-8
        {"ab\xc0", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsValidAccountName(c.name), c.valid) << c.name;
    }
    EXPECT_EQ(NormalizedName("ａｌｉｃｅ"), "alice");
    EXPECT_EQ(NormalizedName("ﬁ"), "fi");
    // Names that look alike share a skeleton: case, width, another script's letters, digits
    // shaped like letters.
    const struct {
        const char* a;
        const char* b;
        bool alike;
    } pairs[] = {
        {"alice", "ALICE", true},      {"alice", "ａｌｉｃｅ", true},
        {"alice", "\u0430lice", true},  // Cyrillic а
        {"paypal", "paypa1", true},    {"modern", "rnodern", true},
        {"alice", "alicia", false},    {"张三", "张四", false},
    };
    for (const auto& p : pairs) {
        EXPECT_EQ(NameSkeleton(p.a) == NameSkeleton(p.b), p.alike) << p.a << " / " << p.b;
    }
    EXPECT_FALSE(IsValidPassword("short"));
    EXPECT_TRUE(IsValidPassword("longenough"));
    EXPECT_FALSE(IsValidPassword(std::string(129, 'x')));
}

using Duration = CLoginThrottle::Clock::duration;

// Attempts count when they begin: a burst in parallel gets the free ones and no more, whether
// it comes from one prefix or from a new prefix for each guess at one name.
TEST(LoginThrottle, CountsAttemptsInFlightByNameAndPrefix) {
    const auto t0 = CLoginThrottle::Clock::now();
    const struct {
        const char* what;
        bool newPrefixEach;
        bool newNameEach;
    } bursts[] = {
        {"one name from one prefix", false, false},
        {"one name from a new prefix each time", true, false},
        {"a new name each time from one prefix", false, true},
    };
    for (const auto& b : bursts) {
        CLoginThrottle t;
        int admitted = 0;
        for (int i = 0; i < 100; ++i) {
            const std::string name = b.newNameEach ? "n" + std::to_string(i) : "ann";
            const std::string prefix = b.newPrefixEach ? "p" + std::to_string(i) : "10.0.0.0/24";
            admitted += t.Begin(name, prefix, t0) == Duration::zero() ? 1 : 0;
        }
        EXPECT_EQ(admitted, CLoginThrottle::kFreeAttempts + 1) << b.what;
    }
}

TEST(LoginThrottle, DelaysDoubleToACapAndOutcomesTakeAttemptsBack) {
    CLoginThrottle t;
    const auto t0 = CLoginThrottle::Clock::now();
    auto at = t0;
    for (int i = 0; i <= CLoginThrottle::kFreeAttempts; ++i) {
        ASSERT_EQ(t.Begin("ann", "p", at), Duration::zero()) << i;
    }
    EXPECT_EQ(t.Begin("ann", "q", at), CLoginThrottle::kFirstDelay) << "the name";
    EXPECT_EQ(t.Begin("bob", "p", at), CLoginThrottle::kFirstDelay) << "the prefix";
    EXPECT_EQ(t.Begin("", "p", at), CLoginThrottle::kFirstDelay) << "a device: the prefix only";
    EXPECT_EQ(t.Begin("", "q", at), Duration::zero()) << "a device is not slowed by the name";
    at += CLoginThrottle::kFirstDelay;
    ASSERT_EQ(t.Begin("ann", "p", at), Duration::zero());
    EXPECT_EQ(t.Begin("ann", "p", at), 2 * CLoginThrottle::kFirstDelay) << "doubles";
    for (int i = 0; i < 20; ++i) {
        at += CLoginThrottle::kMaxDelay;
        ASSERT_EQ(t.Begin("ann", "p", at), Duration::zero());
    }
    EXPECT_EQ(t.Begin("ann", "p", at), CLoginThrottle::kMaxDelay) << "capped";

    // A success clears the name and takes its own attempt back from the prefix.
    CLoginThrottle s;
    for (int i = 0; i < CLoginThrottle::kFreeAttempts; ++i) {
        ASSERT_EQ(s.Begin("carl", "p", t0), Duration::zero());
    }
    ASSERT_EQ(s.Begin("carl", "p", t0), Duration::zero());
    s.Succeeded("carl", "p");
    EXPECT_EQ(s.Begin("carl", "q", t0), Duration::zero()) << "the name is cleared";
    s.NotCounted("carl", "q");
    EXPECT_EQ(s.Begin("dora", "p", t0), Duration::zero()) << "the prefix had its third back";
    EXPECT_GT(s.Begin("dora", "p", t0), Duration::zero()) << "but not the failures";
    // An attempt the lobby could not judge counts against neither.
    CLoginThrottle u;
    for (int i = 0; i < 10; ++i) {
        ASSERT_EQ(u.Begin("eve", "p", t0), Duration::zero()) << i;
        u.NotCounted("eve", "p");
    }
}

TEST(AddressPrefixes, AreTheHostsNetwork) {
    const struct {
        const char* address;
        const char* prefix;
    } cases[] = {
        {"203.0.113.77", "203.0.113.0/24"},
        {"203.0.113.1", "203.0.113.0/24"},
        {"::ffff:203.0.113.9", "203.0.113.0/24"},
        {"2001:db8:1:2:aaaa:bbbb:cccc:dddd", "2001:db8:1:2::/64"},
        {"2001:db8:1:2::1", "2001:db8:1:2::/64"},
        {"2001:db8:1:3::1", "2001:db8:1:3::/64"},
        {"", ""},
        {"not an address", "not an address"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(net::AddressPrefix(c.address), c.prefix) << c.address;
    }
}

TEST(PrefixBudgets, RefillOverTheirWindow) {
    using Clock = CPrefixBudget::Clock;
    CPrefixBudget b(3, std::chrono::hours(1));
    const auto t0 = Clock::now();
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(b.Take("p", t0 + std::chrono::minutes(i)));
    }
    EXPECT_FALSE(b.Take("p", t0 + std::chrono::minutes(10)));
    EXPECT_TRUE(b.Take("q", t0)) << "another prefix has its own";
    b.GiveBack("p");
    EXPECT_TRUE(b.Take("p", t0 + std::chrono::minutes(10))) << "given back";
    EXPECT_FALSE(b.Take("p", t0 + std::chrono::minutes(59)));
    EXPECT_TRUE(b.Take("p", t0 + std::chrono::minutes(60))) << "the oldest has left the hour";
}

// The queue takes log-ins before registrations, and no prefix more than its share.
TEST(HashQueue, LogInsGoFirstAndAPrefixGetsItsShare) {
    asio::io_context io;
    CPasswordHasher hasher(io, {.threads = 1,
                                .opsLimit = crypto_pwhash_OPSLIMIT_MIN,
                                .memLimit = crypto_pwhash_MEMLIMIT_MIN,
                                .queueLimit = 12,
                                .perPrefixLimit = 5});
    std::vector<std::string> order;
    std::string hash;
    ASSERT_TRUE(CPasswordHasher::HashNow("pw", crypto_pwhash_OPSLIMIT_MIN,
                                         crypto_pwhash_MEMLIMIT_MIN, &hash));
    int refusedShare = 0;
    for (int i = 0; i < 7; ++i) {
        const bool queued = hasher.Hash({HashUse::kRegistration, "flood"}, "pw",
                                        [&](bool, std::string) { order.push_back("register"); });
        refusedShare += queued ? 0 : 1;
    }
    EXPECT_EQ(refusedShare, 2) << "five of one prefix at a time";
    int refusedFull = 0;
    for (int i = 0; i < 10; ++i) {
        const bool queued = hasher.Verify({HashUse::kLogin, "p" + std::to_string(i)}, "pw", hash,
                                          [&](bool ok) { order.push_back(ok ? "login" : "?"); });
        refusedFull += queued ? 0 : 1;
    }
    EXPECT_GE(refusedFull, 2) << "twelve wait at most";
    const size_t expected = 5 + 10 - static_cast<size_t>(refusedFull);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (order.size() < expected && std::chrono::steady_clock::now() < end) {
        io.run_for(std::chrono::milliseconds(10));
        io.restart();
    }
    ASSERT_EQ(order.size(), expected);
    // At most the one registration already running comes before the log-ins.
    const auto firstLogin = std::find(order.begin(), order.end(), "login");
    EXPECT_LE(firstLogin - order.begin(), 1);
    EXPECT_TRUE(std::is_partitioned(firstLogin, order.end(),
                                    [](const std::string& s) { return s == "login"; }));
}

TEST(OperatorLog, QuotesWhatAPeerChose) {
    EXPECT_EQ(COperatorLog::Quoted("ann"), "\"ann\"");
    EXPECT_EQ(COperatorLog::Quoted("a\"b\\c"), "\"a\\x22b\\x5cc\"");
    EXPECT_EQ(COperatorLog::Quoted("x\n2027-01-01T00:00:00Z kelt-lobby: login-failed from 1.2.3.4"),
              "\"x\\x0a2027-01-01T00:00:00Z kelt-lobby: login-failed from 1.2.3.4\"");
    EXPECT_EQ(COperatorLog::Quoted("张"), "\"\\xe5\\xbc\\xa0\"");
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

enum class Backend { Sqlite, Postgres };

void PrintTo(Backend backend, std::ostream* out) {
    *out << (backend == Backend::Sqlite ? "sqlite" : "postgresql");
}

// Nothing but the version queries: the tests look past the store with them.
constexpr sqlstore::Schema kLookPast{};

// A fresh account store on the back-end the test names: an SQLite file in a folder of its
// own, or a database of its own on the test process's PostgreSQL.
class AccountStoreTest : public ::testing::TestWithParam<Backend> {
protected:
    void SetUp() override {
        std::string error;
        if (GetParam() == Backend::Sqlite) {
            target_ = dir_.File("lobby.db");
        } else {
            const auto db = kelt::testing::NewProcessDatabase("accounts");
            if (!db.skip.empty()) {
                GTEST_SKIP() << db.skip;
            }
            ASSERT_FALSE(db.target.empty()) << db.error;
            target_ = db.target;
        }
        ASSERT_TRUE(test::Ok(store_.Open(target_)));
    }

    // Runs SQL on the store's database past the store, as another program would.
    bool RawExec(const char* sql) {
        auto backend = sqlstore::MakeBackend(target_, kLookPast);
        return backend->Connect() && backend->Exec(sql);
    }
    // The first column of the first row of a query past the store (-1: none).
    int64_t RawNumber(const char* sql) {
        auto backend = sqlstore::MakeBackend(target_, kLookPast);
        int64_t value = -1;
        if (!backend->Connect() || backend->QueryInt(sql, &value) != sqlstore::StepResult::Row) {
            return -1;
        }
        return value;
    }

    kelt::test::TempFolder dir_;
    std::string target_;
    CAccountStore store_;
};

TEST_P(AccountStoreTest, NamesAreUniqueWithoutRegardToAsciiCase) {
    if (GetParam() == Backend::Sqlite) {
        struct stat st {};
        ASSERT_EQ(::stat(target_.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 077, 0u) << "the hash file is the owner's only";
    }
    Account ann;
    Account bob;
    ASSERT_TRUE(store_.Create("Ann", "h1", &ann) == Outcome::kDone);
    ASSERT_TRUE(store_.Create("bob", "h2", &bob) == Outcome::kDone);
    EXPECT_EQ(ann.userId, CAccountStore::kFirstUserId);
    EXPECT_EQ(bob.userId, CAccountStore::kFirstUserId + 1);
    Account clash;
    EXPECT_EQ(store_.Create("ann", "h3", &clash), Outcome::kNone);
    Account found;
    ASSERT_TRUE(store_.Find("ANN", &found) == Outcome::kDone);
    EXPECT_EQ(found.userId, ann.userId);
    EXPECT_EQ(found.name, "Ann");
    ASSERT_TRUE(store_.SetPasswordHash(ann.userId, "h4"));
    ASSERT_TRUE(store_.Find("ann", &found) == Outcome::kDone);
    EXPECT_EQ(found.passwordHash, "h4");
    EXPECT_FALSE(store_.SetPasswordHash(424242, "h5"));
    EXPECT_EQ(store_.Find("carl", &found), Outcome::kNone);
    // Only ASCII letters fold in the lookup, the same on both back-ends; the skeleton keeps
    // other letters that differ in case apart.
    Account upper;
    Account lower;
    EXPECT_EQ(store_.Create("Ärger", "h6", &upper), Outcome::kDone);
    EXPECT_EQ(store_.Create("ärger", "h7", &lower), Outcome::kNone);
    EXPECT_EQ(store_.Find("ärger", &found), Outcome::kNone);
    ASSERT_EQ(store_.Find("Ärger", &found), Outcome::kDone);
    EXPECT_EQ(found.userId, upper.userId);
}

// A local game's user keeps his old id; ids handed out later stay above the local ones.
// A name confusable with one taken is taken too, on both back-ends.
TEST_P(AccountStoreTest, ANameThatLooksLikeATakenOneIsTaken) {
    Account alice;
    ASSERT_EQ(store_.Create("alice", "h1", &alice), Outcome::kDone);
    Account other;
    for (const char* alike : {"\u0430lice", "ALICE", "a1ice"}) {
        EXPECT_EQ(store_.Create(alike, "h2", &other), Outcome::kNone) << alike;
    }
    EXPECT_EQ(store_.Create("alicia", "h3", &other), Outcome::kDone);
    EXPECT_EQ(store_.Find("ａｌｉｃｅ", &other), Outcome::kDone) << "looked up by its NFKC form";
    EXPECT_EQ(other.userId, alice.userId);
}

TEST_P(AccountStoreTest, AnAccountWithAGivenIdLeavesTheHandedOutIdsAboveIt) {
    Account local;
    ASSERT_TRUE(store_.CreateWithId(1001, "me", "h1", &local));
    EXPECT_EQ(local.userId, 1001);
    Account clash;
    EXPECT_FALSE(store_.CreateWithId(1001, "other", "h2", &clash)) << "the id is taken";
    EXPECT_FALSE(store_.CreateWithId(1002, "ME", "h2", &clash)) << "the name is taken";
    Account next;
    ASSERT_TRUE(store_.Create("ann", "h3", &next) == Outcome::kDone);
    EXPECT_EQ(next.userId, CAccountStore::kFirstUserId);
    Account found;
    ASSERT_TRUE(store_.Find("Me", &found) == Outcome::kDone);
    EXPECT_EQ(found.userId, 1001);
}

// Tokens are found by kind and age, only the newest few of a user stay, and the store keeps
// their hashes, never the tokens.
TEST_P(AccountStoreTest, TokensAreFoundByKindAndAgeAndTrimmed) {
    Account ann;
    ASSERT_EQ(store_.Create("ann", "h1", &ann), Outcome::kDone);
    const auto token = [](int i) { return std::string(31, 'a') + static_cast<char>('0' + i); };
    ASSERT_TRUE(store_.AddToken(TokenKind::kDevice, token(0), ann.userId));
    int32_t user = 0;
    EXPECT_EQ(store_.FindToken(TokenKind::kDevice, token(0), 3600, &user), Outcome::kDone);
    EXPECT_EQ(user, ann.userId);
    EXPECT_EQ(store_.FindToken(TokenKind::kSession, token(0), 3600, &user), Outcome::kNone)
        << "another kind";
    EXPECT_EQ(store_.FindToken(TokenKind::kDevice, token(1), 3600, &user), Outcome::kNone);
    EXPECT_EQ(store_.FindToken(TokenKind::kDevice, token(0), -10, &user), Outcome::kNone)
        << "too old";
    const std::string plain =
        "SELECT COUNT(*) FROM account_tokens WHERE token_hash = '" + token(0) + "'";
    EXPECT_EQ(RawNumber(plain.c_str()), 0) << "only the hash is kept";
    EXPECT_TRUE(store_.DropToken(token(0)));
    EXPECT_EQ(store_.FindToken(TokenKind::kDevice, token(0), 3600, &user), Outcome::kNone);
    for (int i = 0; i < CAccountStore::kKeptTokens + 2; ++i) {
        ASSERT_TRUE(store_.AddToken(TokenKind::kSession, token(i), ann.userId)) << i;
    }
    EXPECT_EQ(RawNumber("SELECT COUNT(*) FROM account_tokens"), CAccountStore::kKeptTokens);
}

TEST_P(AccountStoreTest, AccountsOutliveReopeningAndNewerSchemasAreRefused) {
    Account ann;
    ASSERT_TRUE(store_.Create("Ann", "h1", &ann) == Outcome::kDone);
    store_.Close();
    std::string error;
    ASSERT_TRUE(test::Ok(store_.Open(target_)));
    Account found;
    ASSERT_TRUE(store_.Find("ann", &found) == Outcome::kDone);
    EXPECT_EQ(found.userId, ann.userId);
    store_.Close();
    EXPECT_EQ(RawNumber("SELECT COUNT(*) FROM account_schema_version"), 4)
        << "each version is applied once";
    ASSERT_TRUE(RawExec("INSERT INTO account_schema_version (version) VALUES (99)"));
    error = store_.Open(target_).Reason();
    EXPECT_FALSE(error.empty()) << "opened";
    EXPECT_NE(error.find("newer"), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Backends, AccountStoreTest,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         [](const ::testing::TestParamInfo<Backend>& param) {
                             return param.param == Backend::Sqlite ? "Sqlite" : "Postgres";
                         });

// A file an older lobby wrote (before the schema had versions): opened in place, its
// accounts log in as before and its names stay taken in any case.
TEST(AccountStoreUpgrade, AFileOfAnOlderLobbyKeepsItsAccounts) {
    kelt::test::TempFolder dir;
    const std::string path = dir.File("lobby.db");
    const char* source = std::getenv("KELT_SOURCE_DIR");
    ASSERT_NE(source, nullptr);
    std::filesystem::copy_file(
        std::string(source) + "/tests/lobby/data/accounts_before_versions.db", path);
    ASSERT_GE(sodium_init(), 0);
    CAccountStore store;
    ASSERT_TRUE(test::Ok(store.Open(path)));
    const struct {
        const char* name;
        const char* password;
        int32_t userId;
        const char* stored;
    } accounts[] = {
        {"ANN", "ann-password", CAccountStore::kFirstUserId, "Ann"},
        {"bob", "bob-password", CAccountStore::kFirstUserId + 1, "bob"},
        {"老王", "wang-password", CAccountStore::kFirstUserId + 2, "老王"},
    };
    for (const auto& a : accounts) {
        Account found;
        ASSERT_TRUE(store.Find(a.name, &found) == Outcome::kDone) << a.name;
        EXPECT_EQ(found.userId, a.userId) << a.name;
        EXPECT_EQ(found.name, a.stored);
        EXPECT_TRUE(CPasswordHasher::VerifyNow(a.password, found.passwordHash)) << a.name;
    }
    Account made;
    EXPECT_EQ(store.Create("BOB", "h", &made), Outcome::kNone)
        << "an old name is still taken in other case";
    ASSERT_TRUE(store.Create("carl", "h", &made) == Outcome::kDone);
    EXPECT_EQ(made.userId, CAccountStore::kFirstUserId + 3);
    store.Close();
    ASSERT_TRUE(test::Ok(store.Open(path))) << "opened again";
    Account found;
    EXPECT_TRUE(store.Find("Carl", &found) == Outcome::kDone);
}

// PostgreSQL went away and came back: the next call takes the connection up again.
TEST(PostgresAccounts, ARestartedDatabaseIsTakenUpAgain) {
    const auto db = kelt::testing::NewProcessDatabase("restarted");
    if (!db.skip.empty()) {
        GTEST_SKIP() << db.skip;
    }
    ASSERT_FALSE(db.target.empty()) << db.error;
    kelt::testing::CPgCluster* cluster = db.cluster;
    CAccountStore store;
    ASSERT_TRUE(test::Ok(store.Open(db.target)));
    Account ann;
    ASSERT_TRUE(store.Create("ann", "h1", &ann) == Outcome::kDone);
    ASSERT_TRUE(cluster->Restart());
    Account found;
    ASSERT_TRUE(store.Find("ann", &found) == Outcome::kDone);
    EXPECT_EQ(found.userId, ann.userId);
    ASSERT_TRUE(cluster->Restart());
    EXPECT_TRUE(store.SetPasswordHash(ann.userId, "h2"));
    ASSERT_TRUE(cluster->Restart());
    Account bob;
    ASSERT_TRUE(store.Create("bob", "h3", &bob) == Outcome::kDone);
    EXPECT_EQ(bob.userId, ann.userId + 1);
    // Down, the store says so rather than "no such account" or "the name is taken".
    ASSERT_TRUE(cluster->Stop());
    Account none;
    EXPECT_EQ(store.Find("ann", &found), Outcome::kUnavailable);
    EXPECT_EQ(store.Create("carl", "h4", &none), Outcome::kUnavailable);
    int32_t user = 0;
    EXPECT_EQ(store.FindToken(TokenKind::kDevice, std::string(32, 'x'), 60, &user),
              Outcome::kUnavailable);
    ASSERT_TRUE(cluster->StartAgain());
    ASSERT_TRUE(store.Find("ann", &found) == Outcome::kDone);
    EXPECT_EQ(found.passwordHash, "h2");
}

// A database that refuses: the reason names where it is, never the password.
TEST(PostgresAccounts, ARefusingDatabaseIsNamedWithoutItsPassword) {
    CAccountStore store;
    std::string error;
    error = store.Open("postgresql://kelt:hunter2secret@127.0.0.1:1/keltaccounts").Reason();
    EXPECT_FALSE(error.empty()) << "opened";
    for (const char* part : {"127.0.0.1", "port 1", "keltaccounts"}) {
        EXPECT_NE(error.find(part), std::string::npos) << part << " in " << error;
    }
    EXPECT_EQ(error.find("hunter2secret"), std::string::npos) << error;
}

}  // namespace
}  // namespace kelt::lobby
