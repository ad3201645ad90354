/*
 * Builds what the server tells a client about a user at a chair, a deal that starts and a deal
 * already running. The functions only read the state, config or record they are given and return a
 * fresh value, so the table state must hold still during a call. GameStartValues and StatusBlock
 * both place values by fixed slot numbers, each with its own numbering. Both guard the hand: the
 * first hides it from a watcher who was not let, the second from any watcher.
 */
#include "server/table_status.h"

#include "platform/gbk.h"
#include "protocol/records/byte_cursor.h"
#include "server/server_config.h"

namespace kelt::server {

using namespace kelt::protocol;

namespace {

// 65 slots of four bytes: the highest slot written below is 64, which ends at byte 260.
constexpr size_t kStatusSize = 260;
constexpr int32_t kStatusRunning = 1;
constexpr int32_t kStatusTrickOnTable = 512;

}  // namespace

protocol::NetPlayerInfo PlayerEntry(const UserRecord& u, int32_t table, int32_t chair) {
    NetPlayerInfo e;
    e.SetUserId(u.user_id);
    e.SetTableNo(table);
    e.SetChairNo(chair);
    e.SetPortraitId(u.portrait);
    e.SetUserName(platform::Utf8ToGbk(u.name));
    e.SetNickname(platform::Utf8ToGbk(u.nickname));
    e.SetSilver(u.silver);
    e.SetLevelId(u.level);
    e.SetPoints(u.points);
    e.SetBrokenConnections(u.broken);
    e.SetGamesWon(u.wins);
    e.SetGamesLost(u.losses);
    e.SetGamesDrawn(u.draws);
    e.SetExperienceSeconds(u.experience_seconds);
    return e;
}

std::vector<int32_t> GameStartValues(const TableSharedState& state, const ServerConfig& config,
                                     int32_t chair, bool watcher, int32_t viewerId) {
    std::vector<int32_t> v(23, 0);
    v[0] = state.gameNo;
    v[2] = config.basePoints;
    v[3] = state.round.Banker();  // the banker leads
    v[4] = state.round.Banker();  // and receives the first card
    v[5] = config.autoPlayAfterTimeouts;
    v[6] = config.turnSeconds;
    v[9] = config.exitRequests;
    v[10] = config.noLeave;
    const rules::Hand& hand = state.round.HandOf(chair);
    const bool sees = !watcher || state.Seat(chair).lookAllowed.count(viewerId);
    for (int i = 0; i < rules::kMaxHand; ++i) {
        // The hand starts at slot 11 and slot 22 holds the banker again, so kMaxHand may be 11 at
        // most. A hidden hand is sent as kNoCard, not left at 0.
        v[static_cast<size_t>(11 + i)] = sees ? hand[static_cast<size_t>(i)] : rules::kNoCard;
    }
    v[22] = state.round.Banker();
    return v;
}

std::vector<uint8_t> StatusBlock(const TableSharedState& state, const ServerConfig& config,
                                 int32_t chair, bool watcher) {
    ByteWriter w(kStatusSize);
    auto put = [&w](size_t index, int32_t value) { w.I32At(index * 4, value); };
    put(0, state.gameNo);
    put(2, config.basePoints);
    put(7, config.turnSeconds);
    put(10, config.noLeave);
    put(11, config.exitRequests);
    for (int c = 0; c < rules::kChairs; ++c) {
        const auto k = static_cast<size_t>(c);
        put(15 + k, state.seats[k].autoPlay ? 1 : 0);
        put(20 + k, state.lastScores[k]);
        put(25 + k, state.totalScores[k]);
    }
    // Both card areas start out as kNoCard, so a trick of two cards leaves its later slots empty,
    // and a watcher's hand slots stay that way.
    for (int i = 0; i < rules::kMaxHand; ++i) {
        put(33 + static_cast<size_t>(i), rules::kNoCard);
        put(49 + static_cast<size_t>(i), rules::kNoCard);
    }
    put(3, -1);
    put(31, -1);
    put(60, state.banker);
    put(61, -1);
    // Without a running deal the defaults above stand. The chair is checked first because
    // Seat(chair) and HandOf(chair) below look it up.
    if (state.round.IsRunning() && chair >= 0 && chair < rules::kChairs) {
        const bool trick = state.round.TableChair() >= 0 && !state.round.IsLeading();
        put(3, state.round.CurrentChair());
        // With a trick on the table the value is 1 | 512 = 513, otherwise 1.
        put(4, kStatusRunning | (trick ? kStatusTrickOnTable : 0));
        put(5, state.round.Banker());
        put(6, config.autoPlayAfterTimeouts);
        put(12, state.round.IsLeading() ? 0 : 1);
        put(13, state.round.InDecision() ? 0 : 1);
        put(30, state.Seat(chair).exitRequestsUsed);
        if (trick) {
            put(31, state.round.TableChair());
            put(32, state.round.TableCount());
            const rules::Hand& table = state.round.TableCards();
            for (int i = 0; i < state.round.TableCount() && i < rules::kMaxHand; ++i) {
                put(33 + static_cast<size_t>(i), table[static_cast<size_t>(i)]);
            }
        }
        for (int c = 0; c < rules::kChairs; ++c) {
            put(44 + static_cast<size_t>(c), state.round.HandCount(c));
        }
        // A player gets his own hand back; a watcher sees none (looking is asked for apart).
        if (!watcher) {
            const rules::Hand& hand = state.round.HandOf(chair);
            for (int i = 0; i < rules::kMaxHand; ++i) {
                put(49 + static_cast<size_t>(i), hand[static_cast<size_t>(i)]);
            }
        }
        put(60, state.round.Banker());
        // The partner stays -1 until the black five has been shown, so the status does not give
        // him away early.
        if (state.round.BlackFiveShown()) {
            put(61, state.round.Partner());
            put(62, 1);
        }
        put(64, state.noPartner ? 1 : 0);
    }
    return w.Take();
}

}  // namespace kelt::server
