// The lobby's parts that need no network: frames, names, the log-in throttle, password
// hashes and the accounts, in a file or in PostgreSQL.
#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "lobby/account_store.h"
#include "lobby/login_throttle.h"
#include "lobby/password_hasher.h"
#include "lobby/wire/frame_codec.h"
#include "pg/pg_cluster.h"
#include "platform/temp_folder.h"
#include "sqlstore/backend.h"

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
        ASSERT_TRUE(store_.Open(target_, &error)) << error;
    }

    // Runs SQL on the store's database past the store, as another program would.
    bool RawExec(const char* sql) {
        auto backend = sqlstore::MakeBackend(target_, kLookPast);
        std::string error;
        return backend->Connect(&error) && backend->Exec(sql);
    }
    // The first column of the first row of a query past the store (-1: none).
    int64_t RawNumber(const char* sql) {
        auto backend = sqlstore::MakeBackend(target_, kLookPast);
        std::string error;
        int64_t value = -1;
        if (!backend->Connect(&error) ||
            backend->QueryInt(sql, &value) != sqlstore::StepResult::Row) {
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
    ASSERT_TRUE(store_.Create("Ann", "h1", &ann));
    ASSERT_TRUE(store_.Create("bob", "h2", &bob));
    EXPECT_EQ(ann.userId, CAccountStore::kFirstUserId);
    EXPECT_EQ(bob.userId, CAccountStore::kFirstUserId + 1);
    Account clash;
    EXPECT_FALSE(store_.Create("ann", "h3", &clash));
    Account found;
    ASSERT_TRUE(store_.Find("ANN", &found));
    EXPECT_EQ(found.userId, ann.userId);
    EXPECT_EQ(found.name, "Ann");
    ASSERT_TRUE(store_.SetPasswordHash(ann.userId, "h4"));
    ASSERT_TRUE(store_.Find("ann", &found));
    EXPECT_EQ(found.passwordHash, "h4");
    EXPECT_FALSE(store_.SetPasswordHash(424242, "h5"));
    EXPECT_FALSE(store_.Find("carl", &found));
    // Only ASCII letters fold, the same on both back-ends.
    Account upper;
    Account lower;
    EXPECT_TRUE(store_.Create("Ärger", "h6", &upper));
    EXPECT_TRUE(store_.Create("ärger", "h7", &lower));
    ASSERT_TRUE(store_.Find("ärger", &found));
    EXPECT_EQ(found.userId, lower.userId);
}

// A local game's user keeps his old id; ids handed out later stay above the local ones.
TEST_P(AccountStoreTest, AnAccountWithAGivenIdLeavesTheHandedOutIdsAboveIt) {
    Account local;
    ASSERT_TRUE(store_.CreateWithId(1001, "me", "h1", &local));
    EXPECT_EQ(local.userId, 1001);
    Account clash;
    EXPECT_FALSE(store_.CreateWithId(1001, "other", "h2", &clash)) << "the id is taken";
    EXPECT_FALSE(store_.CreateWithId(1002, "ME", "h2", &clash)) << "the name is taken";
    Account next;
    ASSERT_TRUE(store_.Create("ann", "h3", &next));
    EXPECT_EQ(next.userId, CAccountStore::kFirstUserId);
    Account found;
    ASSERT_TRUE(store_.Find("Me", &found));
    EXPECT_EQ(found.userId, 1001);
}

TEST_P(AccountStoreTest, AccountsOutliveReopeningAndNewerSchemasAreRefused) {
    Account ann;
    ASSERT_TRUE(store_.Create("Ann", "h1", &ann));
    store_.Close();
    std::string error;
    ASSERT_TRUE(store_.Open(target_, &error)) << error;
    Account found;
    ASSERT_TRUE(store_.Find("ann", &found));
    EXPECT_EQ(found.userId, ann.userId);
    store_.Close();
    EXPECT_EQ(RawNumber("SELECT COUNT(*) FROM account_schema_version"), 2)
        << "each version is applied once";
    ASSERT_TRUE(RawExec("INSERT INTO account_schema_version (version) VALUES (99)"));
    EXPECT_FALSE(store_.Open(target_, &error));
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
    std::string error;
    ASSERT_TRUE(store.Open(path, &error)) << error;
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
        ASSERT_TRUE(store.Find(a.name, &found)) << a.name;
        EXPECT_EQ(found.userId, a.userId) << a.name;
        EXPECT_EQ(found.name, a.stored);
        EXPECT_TRUE(CPasswordHasher::VerifyNow(a.password, found.passwordHash)) << a.name;
    }
    Account made;
    EXPECT_FALSE(store.Create("BOB", "h", &made)) << "an old name is still taken in other case";
    ASSERT_TRUE(store.Create("carl", "h", &made));
    EXPECT_EQ(made.userId, CAccountStore::kFirstUserId + 3);
    store.Close();
    ASSERT_TRUE(store.Open(path, &error)) << "opened again: " << error;
    Account found;
    EXPECT_TRUE(store.Find("Carl", &found));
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
    std::string error;
    ASSERT_TRUE(store.Open(db.target, &error)) << error;
    Account ann;
    ASSERT_TRUE(store.Create("ann", "h1", &ann));
    ASSERT_TRUE(cluster->Restart());
    Account found;
    ASSERT_TRUE(store.Find("ann", &found));
    EXPECT_EQ(found.userId, ann.userId);
    ASSERT_TRUE(cluster->Restart());
    EXPECT_TRUE(store.SetPasswordHash(ann.userId, "h2"));
    ASSERT_TRUE(cluster->Restart());
    Account bob;
    ASSERT_TRUE(store.Create("bob", "h3", &bob));
    EXPECT_EQ(bob.userId, ann.userId + 1);
    ASSERT_TRUE(store.Find("ann", &found));
    EXPECT_EQ(found.passwordHash, "h2");
}

// A database that refuses: the reason names where it is, never the password.
TEST(PostgresAccounts, ARefusingDatabaseIsNamedWithoutItsPassword) {
    CAccountStore store;
    std::string error;
    EXPECT_FALSE(store.Open("postgresql://kelt:hunter2secret@127.0.0.1:1/keltaccounts", &error));
    for (const char* part : {"127.0.0.1", "port 1", "keltaccounts"}) {
        EXPECT_NE(error.find(part), std::string::npos) << part << " in " << error;
    }
    EXPECT_EQ(error.find("hunter2secret"), std::string::npos) << error;
}


}  // namespace
}  // namespace kelt::lobby
