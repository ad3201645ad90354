// Accounts and sessions of the lobby: register, log in, resume, change password, log out.
#include <sodium.h>

#include "lobby/lobby_service.h"
#include "lobby/wire/lobby_codes.h"

namespace kelt::lobby {

namespace {
// Fixed length of a session token; OnResume refuses a token of another length.
constexpr size_t kTokenBytes = 32;

std::string NewToken() {
    std::string token(kTokenBytes, '\0');
    randombytes_buf(token.data(), token.size());
    return token;
}

// Whole milliseconds are rounded up to seconds, so the text does not send the user back too early:
// 1000 ms gives 1 s, 1001 ms gives 2 s.
std::string WaitText(std::chrono::steady_clock::duration wait) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(wait).count();
    return "too many failed log-ins; try again in " + std::to_string((ms + 999) / 1000) + " s";
}
}  // namespace

// The cheap checks come first and the costly hash last. The hash finishes later, so the request is
// completed in the callback, which touches peers and accounts_ and therefore has to run on the
// network thread.
void CLobbyService::OnRegister(uint64_t peerId, uint32_t rid, const wire::Register& m) {
    Peer* peer = FindPeer(peerId);
    if (peer->busy) {
        Reply(peerId, rid, kReplyBusy, "one account request at a time");
        return;
    }
    if (!IsValidAccountName(m.name())) {
        Reply(peerId, rid, kReplyBadName, "a name has 2 to 16 characters");
        return;
    }
    if (!IsValidPassword(m.password())) {
        Reply(peerId, rid, kReplyBadPassword, "a password has 8 to 128 characters");
        return;
    }
    // This early look-up spares a hash for a name already taken. It does not settle the matter:
    // two peers may both get past it while their hashes run, and Create then refuses the second.
    Account existing;
    if (accounts_.Find(m.name(), &existing)) {
        Reply(peerId, rid, kReplyNameTaken, "the name is taken");
        return;
    }
    // Set until the callback clears it, so one connection cannot queue several hashes.
    peer->busy = true;
    // The callback keeps the peer's id and looks the peer up again, because the connection may be
    // gone when the hash is done; a stored Peer pointer could dangle by then. The name is copied
    // since the message need not live that long.
    hasher_.Hash(m.password(), [this, peerId, rid, name = m.name()](bool ok, std::string hash) {
        Peer* p = FindPeer(peerId);
        if (p == nullptr) {
            return;
        }
        p->busy = false;
        Account created;
        if (!ok) {
            Reply(peerId, rid, kReplyBusy, "the lobby cannot take accounts now");
        } else if (!accounts_.Create(name, hash, &created)) {
            Reply(peerId, rid, kReplyNameTaken, "the name is taken");
        } else {
            BeginSession(peerId, rid, created.userId, created.name);
        }
    });
}

void CLobbyService::OnLogin(uint64_t peerId, uint32_t rid, const wire::Login& m) {
    Peer* peer = FindPeer(peerId);
    if (peer->busy) {
        Reply(peerId, rid, kReplyBusy, "one account request at a time");
        return;
    }
    const auto now = Clock::now();
    // Asked before the hash starts, so a log-in that still has to wait costs no hashing.
    const auto wait = throttle_.WaitFor(m.name(), peer->conn->RemoteAddress(), now);
    if (wait > Clock::duration::zero()) {
        Reply(peerId, rid, kReplyTooManyAttempts, WaitText(wait));
        return;
    }
    Account account;
    // An over-long name does not reach the store and counts as unknown. Unknown names are still
    // verified, against dummyHash_, so the time taken does not tell which names exist; the
    // callback refuses them whatever the match says.
    const bool known = m.name().size() <= 64 && accounts_.Find(m.name(), &account);
    peer->busy = true;
    hasher_.Verify(m.password(), known ? account.passwordHash : dummyHash_,
                   [this, peerId, rid, known, account, name = m.name()](bool match) {
                       Peer* p = FindPeer(peerId);
                       if (p == nullptr) {
                           return;
                       }
                       p->busy = false;
                       if (!known || !match) {
                           throttle_.Failed(name, p->conn->RemoteAddress(), Clock::now());
                           Reply(peerId, rid, kReplyWrongPassword, "wrong name or password");
                           return;
                       }
                       throttle_.Succeeded(name);
                       BeginSession(peerId, rid, account.userId, account.name);
                   });
}

// Common end of register, log-in and resume. It ties the peer to the user's one session and gives
// out a fresh token; a peer that has gone or is no longer kNew is left alone without a reply.
void CLobbyService::BeginSession(uint64_t peerId, uint32_t rid, int32_t userId,
                                 const std::string& name) {
    Peer* peer = FindPeer(peerId);
    if (peer == nullptr || peer->kind != Peer::Kind::kNew) {
        return;
    }
    Session& s = sessions_[userId];
    // A new log-in ends the older session; the seat stays with the user.
    if (s.peerId != 0 && s.peerId != peerId) {
        // The old peer is cut loose from the user before it is closed, so at closing time it no
        // longer stands for the session that now belongs to the new peer.
        wire::Envelope ended;
        ended.mutable_session_ended()->set_text("logged in elsewhere");
        const uint64_t old = s.peerId;
        Send(old, ended);
        if (Peer* p = FindPeer(old)) {
            p->userId = 0;
            p->kind = Peer::Kind::kNew;
            p->conn->Close("logged in elsewhere");
        }
    }
    // A user has one valid token at a time: the previous one goes before the new one is stored, so
    // a resume also uses up the token it came with.
    if (!s.token.empty()) {
        tokens_.erase(s.token);
    }
    s.userId = userId;
    // On a resume, name refers to this very field; assigning a string to itself leaves it
    // unchanged.
    s.name = name;
    s.token = NewToken();
    s.peerId = peerId;
    tokens_[s.token] = userId;
    peer->kind = Peer::Kind::kHall;
    peer->userId = userId;
    wire::Envelope e;
    e.set_request_id(rid);
    e.mutable_session()->set_token(s.token);
    e.mutable_session()->set_user_id(userId);
    e.mutable_session()->set_name(name);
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
    const auto it = tokens_.find(m.token());
    // The lookup is by the whole random token; an unknown one tells nothing more.
    if (m.token().size() != kTokenBytes || it == tokens_.end()) {
        Reply(peerId, rid, kReplyNotLoggedIn, "the session has ended; log in again");
        return;
    }
    // BeginSession adds token and session together and EndSession removes both, so this finds an
    // existing session and creates none.
    const Session& s = sessions_[it->second];
    BeginSession(peerId, rid, s.userId, s.name);
}

// Runs two hash jobs in a row, verifying the old password and then hashing the new one. The peer
// must be logged in: for user id 0 the session look-up would create an empty entry.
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
    if (!accounts_.Find(s.name, &account)) {
        Reply(peerId, rid, kReplyNotLoggedIn, "no such account");
        return;
    }
    // Wrong old passwords count in the same throttle as failed log-ins.
    const auto wait = throttle_.WaitFor(s.name, peer->conn->RemoteAddress(), Clock::now());
    if (wait > Clock::duration::zero()) {
        Reply(peerId, rid, kReplyTooManyAttempts, WaitText(wait));
        return;
    }
    peer->busy = true;
    hasher_.Verify(m.old_password(), account.passwordHash,
                   [this, peerId, rid, account, fresh = m.new_password()](bool match) {
                       Peer* p = FindPeer(peerId);
                       if (p == nullptr) {
                           return;
                       }
                       if (!match) {
                           // Cleared here on a mismatch; after a match busy stays set until the
                           // second job ends, so no other account request slips in between.
                           p->busy = false;
                           throttle_.Failed(account.name, p->conn->RemoteAddress(), Clock::now());
                           Reply(peerId, rid, kReplyWrongPassword, "wrong password");
                           return;
                       }
                       hasher_.Hash(fresh, [this, peerId, rid, account](bool ok, std::string hash) {
                           Peer* q = FindPeer(peerId);
                           if (q == nullptr) {
                               return;
                           }
                           q->busy = false;
                           const bool stored =
                               ok && accounts_.SetPasswordHash(account.userId, hash);
                           Reply(peerId, rid, stored ? kReplyOk : kReplyBusy,
                                 stored ? "" : "the password is unchanged");
                       });
                   });
}

// The connection stays open and becomes anonymous again, with its time counted afresh from now.
void CLobbyService::OnLogout(uint64_t peerId, uint32_t rid) {
    Peer* peer = FindPeer(peerId);
    const int32_t userId = peer->userId;
    peer->kind = Peer::Kind::kNew;
    peer->userId = 0;
    peer->since = Clock::now();
    EndSession(userId);
    Reply(peerId, rid, kReplyOk, "");
}

void CLobbyService::EndSession(int32_t userId) {
    const auto it = sessions_.find(userId);
    if (it == sessions_.end()) {
        return;
    }
    // StandUp needs the session's user id and seat, and the token is read from the session, so the
    // session itself is erased last.
    if (it->second.seat.taken) {
        StandUp(it->second);
    }
    tokens_.erase(it->second.token);
    sessions_.erase(it);
}

}  // namespace kelt::lobby
