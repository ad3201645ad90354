// The lobby's ticket key file and the TLS 1.3 resumption it allows, handshakes in memory
// between a pinned client context and a server context with the keys installed: what resumes
// after a restart or a rotation, what falls back to a full handshake, and which files a lobby
// refuses to take its keys from.
#include "lobby/wire/ticket_keys.h"

#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <asio/ssl.hpp>
#include <functional>
#include <memory>
#include <string>

#include "lobby/wire/tls.h"
#include "platform/temp_folder.h"
#include "support/status_assert.h"

namespace kelt::lobby::wire {
namespace {

constexpr int64_t kStart = 1'800'000'000;
constexpr int64_t kHour = 3600;

struct SslFree {
    void operator()(SSL* ssl) const { SSL_free(ssl); }
};
using Ssl = std::unique_ptr<SSL, SslFree>;

class TicketKeysTest : public ::testing::Test {
protected:
    // A certificate pair of the folder (made on first use) and the lobby's key file beside it.
    struct Lobby {
        std::string cert, key;
    };
    Lobby Pair(const std::string& name) {
        Lobby lobby{folder_.File(name + "-cert.pem"), folder_.File(name + "-key.pem")};
        EXPECT_TRUE(test::Ok(EnsureSelfSignedCertificate(lobby.cert, lobby.key, name)));
        return lobby;
    }
    std::string Pin(const Lobby& lobby) {
        const auto pin = CertificateFingerprint(lobby.cert);
        EXPECT_TRUE(test::Ok(pin));
        return pin ? *pin : std::string();
    }
    CTicketKeys::Options Options(const Lobby& lobby) {
        return {.path = keyFile_, .privateKeyPath = lobby.key};
    }

    // One handshake in memory: the client pinned to pin offers `offered`; what it ended with.
    struct Outcome {
        bool connected = false;
        bool resumed = false;
        TlsSession ticket;  // the newest session the server gave
    };
    Outcome Shake(const Lobby& server, CTicketKeys& keys, const std::string& pin,
                  const TlsSession& offered) {
        asio::ssl::context serverTls(asio::ssl::context::tls_server);
        EXPECT_TRUE(test::Ok(MakeServerContext(serverTls, server.cert, server.key)));
        keys.Install(serverTls.native_handle());
        asio::ssl::context clientTls(asio::ssl::context::tls_client);
        MakePinnedClientContext(clientTls, pin, nullptr);
        Ssl client(SSL_new(clientTls.native_handle()));
        Ssl host(SSL_new(serverTls.native_handle()));
        Outcome out;
        SSL_set_ex_data(client.get(), SessionSlot(), &out.ticket);
        if (offered) {
            SSL_set_session(client.get(), offered.get());
        }
        BIO* clientBio = nullptr;
        BIO* serverBio = nullptr;
        BIO_new_bio_pair(&clientBio, 0, &serverBio, 0);
        SSL_set_bio(client.get(), clientBio, clientBio);
        SSL_set_bio(host.get(), serverBio, serverBio);
        SSL_set_connect_state(client.get());
        SSL_set_accept_state(host.get());
        for (int turn = 0; turn < 10 && !out.connected; ++turn) {
            const int c = SSL_do_handshake(client.get());
            const int s = SSL_do_handshake(host.get());
            if (c <= 0 && SSL_get_error(client.get(), c) != SSL_ERROR_WANT_READ) {
                break;
            }
            if (s <= 0 && SSL_get_error(host.get(), s) != SSL_ERROR_WANT_READ) {
                break;
            }
            out.connected = c == 1 && s == 1;
        }
        if (out.connected) {
            char byte = 0;
            SSL_read(client.get(), &byte, 1);  // takes the ticket that followed the handshake
            out.resumed = SSL_session_reused(client.get()) == 1;
        }
        SSL_set_ex_data(client.get(), SessionSlot(), nullptr);
        return out;
    }

    kelt::test::TempFolder folder_;
    std::string keyFile_ = folder_.File("lobby-tickets.key");
};

// A restarted lobby (a new CTicketKeys on the same file) takes up the tickets of the one
// before, after a rotation too; past a ticket's lifetime, or to a lobby with another
// certificate but the same key file, the hall shakes hands in full, and the pin decides.
TEST_F(TicketKeysTest, TicketsOutliveTheLobbyButNotItsCertificate) {
    const struct {
        const char* what;
        int64_t later;
        bool otherCertificate;
        bool connected;
        bool resumed;
        size_t keys;  // in the file after the restart
    } cases[] = {
        {"restarted an hour later", kHour, false, true, true, 1},
        {"restarted after a rotation: the old key still opens", 25 * kHour, false, true, true, 2},
        {"past every ticket's lifetime", 9 * 24 * kHour, false, true, false, 1},
        {"another certificate holding the stolen key file", kHour, true, false, false, 1},
    };
    const Lobby lobby = Pair("lobby");
    const Lobby impostor = Pair("impostor");
    for (const auto& c : cases) {
        ::unlink(keyFile_.c_str());
        std::string error;
        CTicketKeys first;
        ASSERT_TRUE(first.Open(Options(lobby), kStart, &error)) << error;
        const Outcome fresh = Shake(lobby, first, Pin(lobby), nullptr);
        ASSERT_TRUE(fresh.connected) << c.what;
        EXPECT_FALSE(fresh.resumed) << c.what;
        ASSERT_TRUE(ResumableWithPin(fresh.ticket, Pin(lobby))) << c.what;
        EXPECT_FALSE(ResumableWithPin(fresh.ticket, Pin(impostor))) << c.what;

        const Lobby& again = c.otherCertificate ? impostor : lobby;
        CTicketKeys restarted;
        ASSERT_TRUE(restarted.Open(Options(again), kStart + c.later, &error)) << error;
        EXPECT_EQ(restarted.Count(), c.keys) << c.what;
        const Outcome back = Shake(again, restarted, Pin(lobby), fresh.ticket);
        EXPECT_EQ(back.connected, c.connected) << c.what;
        EXPECT_EQ(back.resumed, c.resumed) << c.what;
        if (back.connected) {
            EXPECT_TRUE(back.ticket) << c.what << ": a new ticket for the next time";
        }
    }
}

// The key file is made 0600 from its first byte and left as it is while no rotation is due;
// one that others may read, a link, or one not written by the lobby is refused.
TEST_F(TicketKeysTest, TheKeyFileIsPrivateAndItsOwn) {
    const Lobby lobby = Pair("lobby");
    std::string error;
    {
        CTicketKeys keys;
        ASSERT_TRUE(keys.Open(Options(lobby), kStart, &error)) << error;
    }
    struct stat st {};
    ASSERT_EQ(::stat(keyFile_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string made = kelt::test::TempFolder::Read(keyFile_);
    {
        CTicketKeys keys;
        ASSERT_TRUE(keys.Open(Options(lobby), kStart + kHour, &error)) << error;
    }
    EXPECT_EQ(kelt::test::TempFolder::Read(keyFile_), made) << "no rotation due: untouched";

    const struct {
        const char* what;
        std::function<void()> spoil;
    } refused[] = {
        {"readable by the group", [&] { ::chmod(keyFile_.c_str(), 0640); }},
        {"a link to the real file",
         [&] {
             const std::string real = folder_.File("real.key");
             ::rename(keyFile_.c_str(), real.c_str());
             ::symlink(real.c_str(), keyFile_.c_str());
         }},
        {"not a key file", [&] { kelt::test::TempFolder::Write(keyFile_, "hello\n"); }},
        {"a key line cut short",
         [&] { kelt::test::TempFolder::Write(keyFile_, made.substr(0, made.size() - 9) + "\n"); }},
    };
    for (const auto& r : refused) {
        ::unlink(keyFile_.c_str());
        ::unlink(folder_.File("real.key").c_str());
        kelt::test::TempFolder::Write(keyFile_, made);
        ::chmod(keyFile_.c_str(), 0600);
        r.spoil();
        CTicketKeys keys;
        error.clear();
        EXPECT_FALSE(keys.Open(Options(lobby), kStart, &error)) << r.what;
        EXPECT_FALSE(error.empty()) << r.what;
    }
}

}  // namespace
}  // namespace kelt::lobby::wire
