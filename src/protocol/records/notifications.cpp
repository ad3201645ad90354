/*
 * Translates the server's notifications between structs and byte records whose fields stand at
 * fixed offsets. Encoders start from a zeroed record, so the gaps between the written fields stay
 * zero. Decoders fill in what a short record still holds and return whether it was complete, so a
 * false result can come with usable fields. Card lists share one pair of helpers, and the limit
 * notices choose their layout by notification id, which must therefore be the same in both
 * directions.
 */
#include "protocol/records/notifications.h"

#include <algorithm>
#include <cstring>

#include "protocol/codes.h"

namespace kelt::protocol {

namespace {

// Takes the cards that are really there: a count of 5 with 12 bytes left gives three cards and
// complete = false. A negative count gives no cards and is incomplete. A missing count reads as 0
// and looks complete, so callers must check r.Ok() as well.
void ReadCards(ByteReader& r, std::size_t countOffset, std::size_t codesOffset,
               std::vector<std::int32_t>& cards, bool& complete) {
    const std::int32_t n = r.I32At(countOffset);
    cards.clear();
    r.Seek(codesOffset);
    for (std::int32_t i = 0; i < n && r.Has(4); ++i) {
        cards.push_back(r.I32());
    }
    complete = n >= 0 && static_cast<std::size_t>(n) == cards.size();
}

// The writer must already be sized for the whole list, since codes that do not fit are dropped.
void WriteCards(ByteWriter& w, std::size_t countOffset, std::size_t codesOffset,
                const std::vector<std::int32_t>& cards) {
    w.I32At(countOffset, static_cast<std::int32_t>(cards.size()));
    w.Seek(codesOffset);
    for (std::int32_t c : cards) {
        w.I32(c);
    }
}

}  // namespace

Bytes GameStartNote::Encode() const {
    ByteWriter w(kSize);
    for (std::int32_t v : values) {
        w.I32(v);
    }
    return w.Take();
}

// Every value is overwritten, with 0 for those a short record lacks.
bool GameStartNote::Decode(ByteView data, GameStartNote& out) {
    ByteReader r(data);
    for (auto& v : out.values) {
        v = r.I32();
    }
    return r.Ok();
}

Bytes RandomSeatNote::Encode() const {
    // Players beyond kMaxPlayers are left out, and the count written is the reduced one, so record
    // size and count agree.
    const std::size_t n = std::min<std::size_t>(players.size(), kMaxPlayers);
    // The game start follows directly after the last entry, so its place depends on the number of
    // players.
    const std::size_t start = kEntriesOffset + NetPlayerInfo::kSize * n;
    ByteWriter w(start + (hasGameStart ? GameStartNote::kSize : 0));
    w.I32At(4, tableNo);
    w.I32At(8, static_cast<std::int32_t>(n));
    for (std::size_t i = 0; i < n; ++i) {
        // When the id list is shorter than the player list, the id comes from the player's own
        // record.
        w.I32At(12 + 4 * i, i < userIds.size() ? userIds[i] : players[i].UserId());
        w.RawAt(kEntriesOffset + NetPlayerInfo::kSize * i, players[i].Bytes());
    }
    if (hasGameStart) {
        w.RawAt(start, gameStart.Encode());
    }
    return w.Take();
}

bool RandomSeatNote::Decode(ByteView data, RandomSeatNote& out) {
    ByteReader r(data);
    out.tableNo = r.I32At(4);
    const std::int32_t announced = r.I32At(8);
    // The clamp bounds the loops whatever count was sent; a count outside the range still makes
    // the result false through the comparison below.
    const int n = std::clamp(announced, 0, kMaxPlayers);
    out.userIds.clear();
    out.players.clear();
    for (int i = 0; i < n; ++i) {
        out.userIds.push_back(r.I32At(12 + 4 * static_cast<std::size_t>(i)));
    }
    bool complete = r.Ok() && announced == n;
    for (int i = 0; i < n; ++i) {
        const std::size_t at = kEntriesOffset + NetPlayerInfo::kSize * static_cast<std::size_t>(i);
        // Stops at the first entry that is not wholly there. The ids were read before, so userIds
        // can then be longer than players.
        if (at + NetPlayerInfo::kSize > data.size()) {
            complete = false;
            break;
        }
        NetPlayerInfo entry;
        entry.Load(data.subspan(at, NetPlayerInfo::kSize));
        out.players.push_back(entry);
    }
    // Computed from the count and not from the entries read: if entries are cut off, start lies
    // past the end and no game start is taken from the wrong bytes.
    const std::size_t start = kEntriesOffset + NetPlayerInfo::kSize * static_cast<std::size_t>(n);
    out.hasGameStart = start <= data.size() && data.size() - start >= GameStartNote::kSize;
    out.gameStart = GameStartNote();
    if (out.hasGameStart) {
        // The result can be ignored because the size was checked just above.
        GameStartNote::Decode(data.subspan(start), out.gameStart);
    } else {
        // A record without a game start counts as incomplete too, but the players already read
        // stay in out.
        complete = false;
    }
    return complete;
}

Bytes PlayerQuitNote::Encode() const {
    ByteWriter w(kSize);
    w.I32At(4, chairNo).I32At(8, forced).I32At(20, pointsChange).I32At(24, silverChange);
    return w.Take();
}

// The last field ends at byte 28; a shorter record returns false, with 0 in the fields it lacks.
bool PlayerQuitNote::Decode(ByteView data, PlayerQuitNote& out) {
    ByteReader r(data);
    out.chairNo = r.I32At(4);
    out.forced = r.I32At(8);
    out.pointsChange = r.I32At(20);
    out.silverChange = r.I32At(24);
    return r.Ok();
}

Bytes PlayerLeftNote::Encode() const {
    ByteWriter w(kSize);
    w.I32At(0, userId).I32At(4, chairNo).I32At(28, tableNo);
    return w.Take();
}

// Needs 32 bytes, as the table number stands at offset 28, far behind the user id and chair.
bool PlayerLeftNote::Decode(ByteView data, PlayerLeftNote& out) {
    ByteReader r(data);
    out.userId = r.I32At(0);
    out.chairNo = r.I32At(4);
    out.tableNo = r.I32At(28);
    return r.Ok();
}

Bytes UserValueNote::Encode() const {
    ByteWriter w(kSize);
    w.I32(value);
    return w.Take();
}

bool UserValueNote::Decode(ByteView data, UserValueNote& out) {
    ByteReader r(data);
    out.value = r.I32();
    return r.Ok();
}

Bytes ScoresNote::Encode() const {
    // With a 20-byte head and 52 bytes an entry, two entries make a record of 124 bytes.
    ByteWriter w(kEntriesOffset + kEntrySize * entries.size());
    w.I32At(0, static_cast<std::int32_t>(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::size_t at = kEntriesOffset + kEntrySize * i;
        // The four bytes after the user id are not filled and stay zero.
        w.I32At(at, entries[i].userId);
        w.I32At(at + 8, entries[i].points);
        w.I32At(at + 12, entries[i].silver);
        w.I32At(at + 16, entries[i].levelId);
        w.RawAt(at + 20, entries[i].levelName);
    }
    return w.Take();
}

bool ScoresNote::Decode(ByteView data, ScoresNote& out) {
    ByteReader r(data);
    const std::int32_t n = r.I32At(0);
    out.entries.clear();
    for (std::int32_t i = 0; i < n; ++i) {
        const std::size_t at = kEntriesOffset + kEntrySize * static_cast<std::size_t>(i);
        // The last entry may end after its level name, so one entry needs 56 bytes and not 72. The
        // test also ends the loop early for an inflated count and guards the direct copy below.
        if (at + 36 > data.size()) {  // user id .. level name end at 20 + 52i + 36
            break;
        }
        Entry e;
        e.userId = r.I32At(at);
        e.points = r.I32At(at + 8);
        e.silver = r.I32At(at + 12);
        e.levelId = r.I32At(at + 16);
        std::memcpy(e.levelName.data(), data.data() + at + 20, e.levelName.size());
        out.entries.push_back(e);
    }
    // A negative count skips the loop and is refused here; a count higher than the entries found
    // also gives false, with those entries kept.
    return r.Ok() && n >= 0 && static_cast<std::size_t>(n) == out.entries.size();
}

Bytes GameResultNote::Encode() const {
    ByteWriter w(kSize);
    w.I32At(0, flags).I32At(8, chairCount);
    // The values are stored column by column with eight slots each: for i = 3, pointsBefore stands
    // at 172 and levelName at 464.
    for (std::size_t i = 0; i < 8; ++i) {
        w.I32At(160 + 4 * i, pointsBefore[i]);
        w.I32At(192 + 4 * i, silverBefore[i]);
        w.I32At(288 + 4 * i, pointsChange[i]);
        w.I32At(320 + 4 * i, silverChange[i]);
        w.I32At(384 + 4 * i, levelId[i]);
        w.RawAt(416 + 16 * i, levelName[i]);
    }
    w.I32At(580, firstOutChair);
    for (std::size_t k = 0; k < 5; ++k) {
        for (std::size_t j = 0; j < 11; ++j) {
            // Each hand is a row of 11 codes, 44 bytes long: row 2, slot 4 stands at 604 + 88 + 16
            // = 708.
            w.I32At(604 + 44 * k + 4 * j, hands[k][j]);
        }
        w.I32At(828 + 4 * k, boardLast[k]);
        w.I32At(848 + 4 * k, boardTotal[k]);
    }
    return w.Take();
}

bool GameResultNote::Decode(ByteView data, GameResultNote& out) {
    ByteReader r(data);
    out.flags = r.I32At(0);
    out.chairCount = r.I32At(8);
    for (std::size_t i = 0; i < 8; ++i) {
        out.pointsBefore[i] = r.I32At(160 + 4 * i);
        out.silverBefore[i] = r.I32At(192 + 4 * i);
        out.pointsChange[i] = r.I32At(288 + 4 * i);
        out.silverChange[i] = r.I32At(320 + 4 * i);
        out.levelId[i] = r.I32At(384 + 4 * i);
        out.levelName[i].fill(0);
        // A level name is copied only when all 16 bytes are there, otherwise it stays zero. This
        // copy bypasses the reader, so it needs its own bounds check; the reads at higher offsets
        // report the short record.
        if (416 + 16 * (i + 1) <= data.size()) {
            std::memcpy(out.levelName[i].data(), data.data() + 416 + 16 * i, 16);
        }
    }
    out.firstOutChair = r.I32At(580);
    for (std::size_t k = 0; k < 5; ++k) {
        for (std::size_t j = 0; j < 11; ++j) {
            // A missing slot becomes -1, because the reader's 0 for missing data could be taken
            // for a card code. The skipped read sets no error, but the board fields behind the
            // hands do.
            out.hands[k][j] =
                data.size() >= 604 + 44 * k + 4 * j + 4 ? r.I32At(604 + 44 * k + 4 * j) : -1;
        }
        out.boardLast[k] = r.I32At(828 + 4 * k);
        out.boardTotal[k] = r.I32At(848 + 4 * k);
    }
    return r.Ok();
}

Bytes CardsPlayedNote::Encode() const {
    ByteWriter w(kHeadSize + 4 * cards.size());
    w.I32At(4, chair).I32At(8, nextChair).I32At(12, nextLeads).I32At(20, cardsLeft);
    w.I32At(60, clearOthers).I32At(68, repaintAll);
    WriteCards(w, 80, kHeadSize, cards);
    return w.Take();
}

bool CardsPlayedNote::Decode(ByteView data, CardsPlayedNote& out) {
    ByteReader r(data);
    out.chair = r.I32At(4);
    out.nextChair = r.I32At(8);
    out.nextLeads = r.I32At(12);
    out.cardsLeft = r.I32At(20);
    out.clearOthers = r.I32At(60);
    out.repaintAll = r.I32At(68);
    bool complete = false;
    ReadCards(r, 80, kHeadSize, out.cards, complete);
    // Ok() covers the fixed fields and the count, complete covers the card list; neither alone
    // shows that the record was whole.
    return r.Ok() && complete;
}

// Chair, next chair and next lead stand at the same offsets as in the record of a play.
Bytes PassedNote::Encode() const {
    ByteWriter w(kSize);
    w.I32At(4, chair).I32At(8, nextChair).I32At(12, nextLeads);
    return w.Take();
}

bool PassedNote::Decode(ByteView data, PassedNote& out) {
    ByteReader r(data);
    out.chair = r.I32At(4);
    out.nextChair = r.I32At(8);
    out.nextLeads = r.I32At(12);
    return r.Ok();
}

Bytes HandShownNote::Encode() const {
    ByteWriter w(kHeadSize + 4 * cards.size());
    w.I32At(4, chair);
    // The card count stands at 80, as in the record of a play.
    WriteCards(w, 80, kHeadSize, cards);
    return w.Take();
}

bool HandShownNote::Decode(ByteView data, HandShownNote& out) {
    ByteReader r(data);
    out.chair = r.I32At(4);
    bool complete = false;
    ReadCards(r, 80, kHeadSize, out.cards, complete);
    return r.Ok() && complete;
}

Bytes LookCardsNote::Encode() const {
    ByteWriter w(kHeadSize + 4 * cards.size());
    w.I32At(4, chair);
    // Here the count stands at 8, directly after the chair, unlike the other two card lists.
    WriteCards(w, 8, kHeadSize, cards);
    return w.Take();
}

bool LookCardsNote::Decode(ByteView data, LookCardsNote& out) {
    ByteReader r(data);
    out.chair = r.I32At(4);
    bool complete = false;
    ReadCards(r, 8, kHeadSize, out.cards, complete);
    return r.Ok() && complete;
}

Bytes AskExitNote::Encode() const {
    ByteWriter w(kSize);
    w.I32At(0, requesterUserId).I32At(12, requesterChairNo).I32At(16, value);
    // The reason takes the rest of the record; a longer one is cut to keep its terminating zero.
    w.TextAt(20, reason, kSize - 20);
    return w.Take();
}

bool AskExitNote::Decode(ByteView data, AskExitNote& out) {
    ByteReader r(data);
    out.requesterUserId = r.I32At(0);
    out.requesterChairNo = r.I32At(12);
    out.value = r.I32At(16);
    const bool ok = r.Ok();
    // The reason may come shorter than its field; what is there is the text.
    out.reason = LoadText(data, 20, kSize - 20);
    // At least one byte of the reason must be there: a record of 20 bytes holds every number and
    // still gives false, while a 21st byte of zero gives true with an empty reason.
    return ok && data.size() > 20;
}

// Each layout fills only its own fields of the struct. Ids without a case get just the user id in
// four bytes; of these, Decode accepts only the silver and points ids.
Bytes LimitNote::Encode(std::int32_t id) const {
    switch (id) {
        case GN_PLAYER_ROUNDS_OVER: {
            ByteWriter w(16);
            w.I32At(0, userId).I32At(12, limit);
            return w.Take();
        }
        case GN_TABLE_ROUNDS_OVER: {
            ByteWriter w(12);
            w.I32At(8, limit);
            return w.Take();
        }
        case GN_TIME_WINDOW: {
            // Two columns of eight slots, first values from 28 and second values from 60, end at
            // byte 92. Period 2 stands at 36 and 68; periods beyond the eighth are left out.
            ByteWriter w(92);
            const std::size_t n = std::min<std::size_t>(periods.size(), 8);
            w.I32At(8, static_cast<std::int32_t>(n));
            for (std::size_t i = 0; i < n; ++i) {
                w.I32At(28 + 4 * i, periods[i].first).I32At(60 + 4 * i, periods[i].second);
            }
            return w.Take();
        }
        case GN_SERVER_TEXT: {
            // One byte is added because a text field keeps its last byte for the zero: "abc" gets
            // a field of 4 in a record of 12 bytes.
            ByteWriter w(8 + text.size() + 1);
            w.TextAt(8, text, text.size() + 1);
            return w.Take();
        }
        default: {
            ByteWriter w(4);
            w.I32(userId);
            return w.Take();
        }
    }
}

bool LimitNote::Decode(std::int32_t id, ByteView data, LimitNote& out) {
    ByteReader r(data);
    // Resets the fields that this id does not carry, so nothing remains from an earlier notice.
    out = LimitNote();
    switch (id) {
        case GN_SILVER_SHORT:
        case GN_POINTS_SHORT:
        case GN_POINTS_OVER:
            out.userId = r.I32At(0);
            return r.Ok();
        case GN_PLAYER_ROUNDS_OVER:
            out.userId = r.I32At(0);
            out.limit = r.I32At(12);
            return r.Ok();
        case GN_TABLE_ROUNDS_OVER:
            out.limit = r.I32At(8);
            return r.Ok();
        case GN_TIME_WINDOW: {
            const std::int32_t n = r.I32At(8);
            if (!r.Ok()) {
                return false;
            }
            // A count of 10 reads eight periods and then returns false, because the count was
            // changed by the clamp.
            const int count = std::clamp(n, 0, 8);
            for (int i = 0; i < count; ++i) {
                const auto at = static_cast<std::size_t>(i) * 4;
                // Testing the second column is enough, as the first lies 32 bytes before it. Three
                // periods need 72 bytes, so a record shorter than 92 can be complete. On failure
                // the periods read so far stay in out.
                if (60 + at + 4 > data.size()) {
                    return false;
                }
                out.periods.emplace_back(r.I32At(28 + at), r.I32At(60 + at));
            }
            return n == count;
        }
        case GN_SERVER_TEXT:
            // The size test keeps the unsigned subtraction from wrapping. The text ends at its
            // first zero or at the record's end, so a missing terminator is accepted.
            out.text = LoadText(data, 8, data.size() > 8 ? data.size() - 8 : 0);
            return data.size() > 8;
        default:
            return false;
    }
}

}  // namespace kelt::protocol
