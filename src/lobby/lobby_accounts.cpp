// Accounts and sessions of the lobby: register, log in, resume, change password, log out.
#include <sodium.h>

#include "lobby/account_names.h"
#include "lobby/lobby_service.h"
#include "lobby/wire/lobby_codes.h"
#include "net/address_prefix.h"

namespace kelt::lobby {

namespace {
constexpr size_t kTokenBytes = 32;
// A device token lets its owner past the per-name delay for this long after it was issued.
constexpr int64_t kDeviceTokenSeconds = 180LL * 24 * 3600;
// A session is taken up again after a lobby restart for this long after it began.
constexpr int64_t kSessionSeconds = 24LL * 3600;
constexpr const char* kUnavailableText = "service unavailable, try again later";
constexpr const char* kBusyText = "the lobby is busy; try again in a moment";

// Returns raw random bytes from libsodium's generator, not text. Zero bytes can occur among them,
// so a token has to be handled by its length and never as a C string.
std::string NewToken() {
    std::string token(kTokenBytes, '\0');
    randombytes_buf(token.data(), token.size());
    return token;
}

std::string WaitText(std::chrono::steady_clock::duration wait) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
    // Rounds up to whole seconds: 1200 ms gives 2199 / 1000 = 2 s, while 2000 ms stays 2 s. Plain
    // division would tell the hall to come back up to a second early.
    return "too many failed log-ins; try again in " + std::to_string((ms + 999) / 1000) + " s";
}

// Compared as SHA-256 digests, so the time taken tells nothing of the code's length.
bool SameCode(const std::string& given, const std::string& expected) {
    unsigned char a[crypto_hash_sha256_BYTES];
    unsigned char b[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(a, reinterpret_cast<const unsigned char*>(given.data()), given.size());
    crypto_hash_sha256(b, reinterpret_cast<const unsigned char*>(expected.data()), expected.size());
    // Both digests have the same fixed length, and sodium_memcmp does not stop at the first
    // differing byte.
    return sodium_memcmp(a, b, sizeof a) == 0;
}
}  // namespace

// Returns true when the request was refused and already answered, so the caller only has to
// return. The lobby's policy is tested before the name and password: a closed lobby says so
// whatever the name looks like.
bool CLobbyService::RefuseRegistration(uint64_t peerId, uint32_t rid, const wire::Register& m,
                                       CheckedName* name) {
    const Peer* peer = FindPeer(peerId);
    const std::string& address = peer->conn->RemoteAddress();
    using Registration = LobbyConfig::Registration;
    int code = kReplyOk;
    std::string text;
    const char* why = "";
    if (config_.registration == Registration::kClosed) {
        code = kReplyRegistrationClosed;
        text = "this lobby takes no new accounts";
        why = "closed";
    } else if (config_.registration == Registration::kInvitation &&
               !SameCode(m.invitation_code(), config_.invitationCode)) {
        code = kReplyInvitationNeeded;
        text = m.invitation_code().empty() ? "this lobby takes new accounts by invitation only"
                                           : "the invitation code is not this lobby's";
        why = "invitation";
    } else if (!CheckAccountName(m.name(), name, &text)) {
        code = kReplyBadName;
    } else if (!IsValidPassword(m.password())) {
        code = kReplyBadPassword;
        text = "a password has 8 to 128 characters";
    }
    if (code == kReplyOk) {
        return false;
    }
    // Only policy refusals set why and reach the operator's log; a malformed name or password is
    // just answered.
    if (*why != '\0') {
        log_.Refused(Refusal::kRegistrationRefused, address,
                     std::string("reason ") + why + " name " + COperatorLog::Quoted(m.name()));
    }
    Reply(peerId, rid, code, text);
    return true;
}

// Runs the cheap tests first, then hands the password to the hasher; the callback creates the
// account and logs the peer in. Expects peerId to belong to a connected peer.
void CLobbyService::OnRegister(uint64_t peerId, uint32_t rid, const wire::Register& m) {
    Peer* peer = FindPeer(peerId);
    if (peer->busy) {
        Reply(peerId, rid, kReplyBusy, "one account request at a time");
        return;
    }
    CheckedName checked;
    if (RefuseRegistration(peerId, rid, m, &checked)) {
        return;
    }
    const std::string& address = peer->conn->RemoteAddress();
    Account existing;
    // Spares a hash and a registration slot when the name is plainly taken. It does not reserve
    // the name: another registration may take it while this one is hashed, so the result of Create
    // decides.
    const Outcome found = accounts_.Find(checked.name, &existing);
    if (found == Outcome::kUnavailable) {
        Reply(peerId, rid, kReplyUnavailable, kUnavailableText);
        return;
    }
    if (found == Outcome::kDone) {
        Reply(peerId, rid, kReplyNameTaken, "the name is taken");
        return;
    }
    const std::string prefix = net::AddressPrefix(address);
    // The slot is taken before hashing, so requests still waiting count too. It is given back when
    // hashing fails, the store is unavailable or the queue refuses the job.
    if (!registrations_.Take(prefix, Clock::now())) {
        log_.Refused(Refusal::kRegistrationRefused, address,
                     "reason per-hour name " + COperatorLog::Quoted(checked.name));
        Reply(peerId, rid, kReplyTooManyAttempts,
              "too many new accounts from this network; try again later");
        return;
    }
    const bool queued = hasher_.Hash(
        {HashUse::kRegistration, prefix}, m.password(),
        [this, peerId, rid, prefix, name = checked.name](bool ok, std::string hash) {
            Peer* p = FindPeer(peerId);
            // The peer was looked up again by id because it may have left during hashing. Then no
            // account is made, and the slot stays spent.
            if (p == nullptr) {
                return;
            }
            p->busy = false;
            Account created;
            const Outcome made = ok ? accounts_.Create(name, hash, &created) : Outcome::kNone;
            // Has to be tested before made, which is set to kNone when hashing failed and would
            // otherwise be reported as a taken name.
            if (!ok) {
                registrations_.GiveBack(prefix);
                Reply(peerId, rid, kReplyBusy, "the lobby cannot take accounts now");
            } else if (made == Outcome::kUnavailable) {
                registrations_.GiveBack(prefix);
                Reply(peerId, rid, kReplyUnavailable, kUnavailableText);
            } else if (made == Outcome::kNone) {
                Reply(peerId, rid, kReplyNameTaken,
                      "the name, or one that looks like it, is taken");
            } else {
                // Registering also logs in, and the device gets its token at once, so its next
                // log-in can pass the per-name delay.
                BeginSession(peerId, rid, created.userId, created.name,
                             {.deviceToken = NewDeviceToken(created),
                              .resumedToken = {},
                              .restored = false});
            }
        });
    if (!queued) {
        registrations_.GiveBack(prefix);
        log_.Refused(Refusal::kBusy, address, "registration");
        Reply(peerId, rid, kReplyBusy, kBusyText);
        return;
    }
    // Set only once the job is queued; the callback clears it. This relies on the callback running
    // after this handler, since one run inside Hash would leave the peer busy for good.
    peer->busy = true;
}

// An empty result means the token could not be stored; BeginSession then leaves the field out of
// its reply.
std::string CLobbyService::NewDeviceToken(const Account& account) {
    std::string token = NewToken();
    if (!accounts_.AddToken(TokenKind::kDevice, token, account.userId)) {
        token.clear();  // the log-in stands; the device is vouched for next time
    }
    return token;
}

// Looks up the account and the device token, asks the throttle, and only then queues the password
// check. The callback settles the attempt and begins the session.
void CLobbyService::OnLogin(uint64_t peerId, uint32_t rid, const wire::Login& m) {
    Peer* peer = FindPeer(peerId);
    if (peer->busy) {
        Reply(peerId, rid, kReplyBusy, "one account request at a time");
        return;
    }
    const std::string address = peer->conn->RemoteAddress();
    Account account;
    // A name over 64 bytes is not looked up but treated as unknown, so it takes the same path and
    // gets the same answer as a wrong password.
    const Outcome found =
        m.name().size() <= 64 ? accounts_.Find(m.name(), &account) : Outcome::kNone;
    // A device that logged in as this account before is not slowed by others' guesses at
    // the name; its own failures count against the device.
    bool trusted = false;
    if (found == Outcome::kDone && m.device_token().size() == kTokenBytes) {
        int32_t owner = 0;
        const Outcome device =
            accounts_.FindToken(TokenKind::kDevice, m.device_token(), kDeviceTokenSeconds, &owner);
        if (device == Outcome::kUnavailable) {
            Reply(peerId, rid, kReplyUnavailable, kUnavailableText);
            return;
        }
        // The token must belong to the account being logged in to. One owned by user 100001 gives
        // no advantage on account 100002, which is then throttled by name.
        trusted = device == Outcome::kDone && owner == account.userId;
    }
    if (found == Outcome::kUnavailable) {
        Reply(peerId, rid, kReplyUnavailable, kUnavailableText);
        return;
    }
    const bool known = found == Outcome::kDone;
    // A trusted log-in to account 100001 counts under "device 100001", so the account's trusted
    // devices share one count. Others count under the folded name, where "Ann" and "ANN" are the
    // same key.
    const std::string key =
        trusted ? "device " + std::to_string(account.userId) : CAccountStore::NameKey(m.name());
    const std::string prefix = net::AddressPrefix(address);
    // A zero wait opens an attempt that is settled later: Succeeded after a match, NotCounted when
    // the hasher refuses the job. After a wrong password, or when the peer has left, neither is
    // called.
    const auto wait = throttle_.Begin(key, prefix, Clock::now());
    if (wait > Clock::duration::zero()) {
        log_.Refused(Refusal::kLoginThrottled, address, "name " + COperatorLog::Quoted(m.name()));
        Reply(peerId, rid, kReplyTooManyAttempts, WaitText(wait));
        return;
    }
    // An unknown name is checked against dummyHash_, so it costs a hash as well and the time taken
    // does not show which names exist.
    const bool queued = hasher_.Verify(
        {HashUse::kLogin, prefix}, m.password(), known ? account.passwordHash : dummyHash_,
        [this, peerId, rid, known, trusted, account, key, prefix, address, name = m.name(),
         device = m.device_token()](bool match) {
            Peer* p = FindPeer(peerId);
            if (p == nullptr) {
                return;
            }
            p->busy = false;
            // known is tested as well as match: a password that fits the dummy hash must not log
            // in, as account is then still empty.
            if (!known || !match) {
                log_.Refused(Refusal::kLoginFailed, address, "name " + COperatorLog::Quoted(name));
                Reply(peerId, rid, kReplyWrongPassword, "wrong name or password");
                return;
            }
            throttle_.Succeeded(key, prefix);
            // A trusted device gets no new token, which would push out older ones beyond
            // kKeptTokens. Its token is not renewed either; once it is too old, the next
            // successful log-in issues another.
            BeginSession(peerId, rid, account.userId, account.name,
                         {.deviceToken = trusted ? std::string() : NewDeviceToken(account),
                          .resumedToken = {},
                          .restored = false});
        });
    if (!queued) {
        throttle_.NotCounted(key, prefix);
        log_.Refused(Refusal::kBusy, address, "login name " + COperatorLog::Quoted(m.name()));
        Reply(peerId, rid, kReplyBusy, kBusyText);
        return;
    }
    peer->busy = true;
}

// Common end of registering, logging in and resuming. It keeps one session per user in sessions_
// and its token in tokens_; the two must change together, or a token would lead to a session that
// is gone.
void CLobbyService::BeginSession(uint64_t peerId, uint32_t rid, int32_t userId,
                                 const std::string& name, const SessionStart& start) {
    Peer* peer = FindPeer(peerId);
    // Hashing takes time, so the peer may have left or logged in meanwhile; then nothing changes
    // and no reply is sent.
    if (peer == nullptr || peer->kind != Peer::Kind::kNew) {
        return;
    }
    // Creates the entry on a first log-in. An existing one is reused, which is how the seat passes
    // to the new connection.
    Session& s = sessions_[userId];
    // A new log-in ends the older session; the seat stays with the user.
    if (s.peerId != 0 && s.peerId != peerId) {
        wire::Envelope ended;
        ended.mutable_session_ended()->set_text("logged in elsewhere");
        const uint64_t old = s.peerId;
        Send(old, ended);
        // Looked up after Send, in case the peer is gone by then. It is detached from the user
        // before Close, so closing it is not taken for the end of the session now being handed
        // over.
        if (Peer* p = FindPeer(old)) {
            p->userId = 0;
            p->kind = Peer::Kind::kNew;
            p->conn->Close("logged in elsewhere");
        }
    }
    // The replaced token stops working in memory and in the store. A token being resumed is
    // spared, since dropping its stored row would prevent resuming after the next restart.
    if (!s.token.empty() && s.token != start.resumedToken) {
        tokens_.erase(s.token);
        accounts_.DropToken(s.token);
    }
    s.userId = userId;
    s.name = name;
    if (start.resumedToken.empty()) {
        // Kept as its hash, the session outlives a lobby restart: the hall resumes it
        // without its password being hashed again.
        s.token = NewToken();
        // If storing fails, the session still works through tokens_; only resuming after a restart
        // is lost.
        accounts_.AddToken(TokenKind::kSession, s.token, userId);
    } else {
        s.token = start.resumedToken;
    }
    s.peerId = peerId;
    s.idleSince = Clock::now();
    tokens_[s.token] = userId;
    peer->kind = Peer::Kind::kHall;
    peer->userId = userId;
    wire::Envelope e;
    e.set_request_id(rid);
    e.mutable_session()->set_token(s.token);
    e.mutable_session()->set_user_id(userId);
    e.mutable_session()->set_name(name);
    if (!start.deviceToken.empty()) {
        e.mutable_session()->set_device_token(start.deviceToken);
    }
    e.mutable_session()->set_restored(start.restored);
    // Sent before any roster, so the hall learns its user id before its table.
    Send(peerId, e);
    if (!s.seat.taken) {
        ClaimHeldSeat(s);  // a seat the servers told a restarted lobby about
    }
    if (s.seat.taken) {  // rejoin: the hall learns its table again
        const auto room = rooms_.find(s.seat.roomId);
        if (room != rooms_.end()) {
            SendRoster(room->second, s.seat.tableNo);
        }
    }
}

void CLobbyService::OnResume(uint64_t peerId, uint32_t rid, const wire::Resume& m) {
    // The lookup is by the whole random token; an unknown one tells nothing more.
    if (m.token().size() != kTokenBytes) {
        Reply(peerId, rid, kReplyNotLoggedIn, "the session has ended; log in again");
        return;
    }
    // A token known in memory is resumed without asking the database. Its session exists as long
    // as tokens_ holds it, so the lookup below finds an entry rather than making one.
    const auto it = tokens_.find(m.token());
    if (it != tokens_.end()) {
        const Session& s = sessions_[it->second];
        BeginSession(peerId, rid, s.userId, s.name,
                     {.deviceToken = {}, .resumedToken = m.token(), .restored = false});
        return;
    }
    // A session of the lobby before its restart: one indexed lookup, no hash.
    int32_t userId = 0;
    Account account;
    // The age counts from the log-in, because resuming does not store the token again.
    Outcome found = accounts_.FindToken(TokenKind::kSession, m.token(), kSessionSeconds, &userId);
    if (found == Outcome::kDone) {
        found = accounts_.FindById(userId, &account);
    }
    if (found == Outcome::kUnavailable) {
        Reply(peerId, rid, kReplyUnavailable, kUnavailableText);
        return;
    }
    // Covers a token that is unknown or too old, an account that is gone, and a user who already
    // has a session under another token: a stored token must not displace the live one.
    if (found != Outcome::kDone || sessions_.count(userId) != 0) {
        Reply(peerId, rid, kReplyNotLoggedIn, "the session has ended; log in again");
        return;
    }
    BeginSession(peerId, rid, account.userId, account.name,
                 {.deviceToken = {}, .resumedToken = m.token(), .restored = true});
}

// Takes two hashing jobs in turn, checking the old password and then hashing the new one; busy
// stays set across both. Expects a logged-in peer with an entry in sessions_.
void CLobbyService::OnChangePassword(uint64_t peerId, uint32_t rid, const wire::ChangePassword& m) {
    Peer* peer = FindPeer(peerId);
    const Session& s = sessions_[peer->userId];
    if (peer->busy) {
        Reply(peerId, rid, kReplyBusy, "one account request at a time");
        return;
    }
    if (!IsValidPassword(m.new_password())) {
        Reply(peerId, rid, kReplyBadPassword, "a password has 8 to 128 characters");
        return;
    }
    Account account;
    const Outcome found = accounts_.Find(s.name, &account);
    if (found != Outcome::kDone) {
        Reply(peerId, rid, found == Outcome::kUnavailable ? kReplyUnavailable : kReplyNotLoggedIn,
              found == Outcome::kUnavailable ? kUnavailableText : "no such account");
        return;
    }
    const std::string address = peer->conn->RemoteAddress();
    // Uses the name's key even on a trusted device, so wrong old passwords add to the same count
    // as failed log-ins by name.
    const std::string key = CAccountStore::NameKey(s.name);
    const std::string prefix = net::AddressPrefix(address);
    const auto wait = throttle_.Begin(key, prefix, Clock::now());
    if (wait > Clock::duration::zero()) {
        log_.Refused(Refusal::kLoginThrottled, address, "name " + COperatorLog::Quoted(s.name));
        Reply(peerId, rid, kReplyTooManyAttempts, WaitText(wait));
        return;
    }
    const HashRequest who{HashUse::kLogin, prefix};
    const bool queued = hasher_.Verify(
        who, m.old_password(), account.passwordHash,
        [this, peerId, rid, account, key, prefix, address, who,
         fresh = m.new_password()](bool match) {
            Peer* p = FindPeer(peerId);
            if (p == nullptr) {
                return;
            }
            if (!match) {
                p->busy = false;
                log_.Refused(Refusal::kLoginFailed, address,
                             "password-change name " + COperatorLog::Quoted(account.name));
                Reply(peerId, rid, kReplyWrongPassword, "wrong password");
                return;
            }
            // The attempt is settled by the old password alone; trouble with hashing or storing
            // the new one does not count as a wrong guess.
            throttle_.Succeeded(key, prefix);
            // The queue may refuse this second job although it took the first. The password then
            // stays as it was, and busy is cleared below because no inner callback will do it.
            const bool hashing =
                hasher_.Hash(who, fresh, [this, peerId, rid, account](bool ok, std::string hash) {
                    Peer* q = FindPeer(peerId);
                    if (q == nullptr) {
                        return;
                    }
                    q->busy = false;
                    // A failed hash is never written: SetPasswordHash is called only when ok is
                    // true.
                    const bool stored = ok && accounts_.SetPasswordHash(account.userId, hash);
                    Reply(peerId, rid, stored ? kReplyOk : kReplyUnavailable,
                          stored ? "" : "the password is unchanged; try again later");
                });
            if (!hashing) {
                p->busy = false;
                Reply(peerId, rid, kReplyBusy, kBusyText);
            }
        });
    if (!queued) {
        throttle_.NotCounted(key, prefix);
        Reply(peerId, rid, kReplyBusy, kBusyText);
        return;
    }
    peer->busy = true;
}

// The connection stays open as an anonymous one that can log in again, with since starting over.
// The user id is copied first because EndSession needs it after the peer's own is cleared.
void CLobbyService::OnLogout(uint64_t peerId, uint32_t rid) {
    Peer* peer = FindPeer(peerId);
    const int32_t userId = peer->userId;
    peer->kind = Peer::Kind::kNew;
    peer->userId = 0;
    peer->since = Clock::now();
    EndSession(userId);
    Reply(peerId, rid, kReplyOk, "");
}

// Does nothing for a user without a session. The seat is given up and the token dropped while the
// entry still exists, as both are read from it. Device tokens stay valid.
void CLobbyService::EndSession(int32_t userId) {
    const auto it = sessions_.find(userId);
    if (it == sessions_.end()) {
        return;
    }
    if (it->second.seat.taken) {
        StandUp(it->second);
    }
    tokens_.erase(it->second.token);
    accounts_.DropToken(it->second.token);
    sessions_.erase(it);
}

}  // namespace kelt::lobby
