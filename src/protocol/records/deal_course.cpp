/*
 * Converts the deal replay request and reply to and from their byte records. A reply is a head of
 * constant size followed by moves of varying length, so the encoder adds up the size first and the
 * decoder checks each count before using it. Both directions walk the fields in the same order
 * with a running cursor, so a field added or moved in one must change in the other and in the head
 * size.
 */
#include "protocol/records/deal_course.h"

namespace kelt::protocol {

namespace {

// Fills the unused slots of the finish order and of the hands, which keeps the head the same size
// for every deal.
constexpr std::int32_t kNoCard = -1;
constexpr std::int32_t kLastCardCode = 53;

bool IsCardCode(std::int32_t code) {
    return code >= 0 && code <= kLastCardCode;
}

}  // namespace

Bytes DealCourseRequest::Encode() const {
    ByteWriter w(kSize);
    seat.Write(w);
    w.I32(back);
    return w.Take();
}

// A short record leaves back at 0, which also means the latest deal, so out may be used only when
// the result is true.
bool DealCourseRequest::Decode(ByteView data, DealCourseRequest& out) {
    ByteReader r(data);
    out.seat = SeatAddress::Read(r);
    out.back = r.I32();
    return r.Ok();
}

// The finish order must hold at most kChairs entries: its full count is written, but only five
// slots follow. Cards beyond slot 11 of a hand are dropped.
Bytes DealCourseReply::Encode() const {
    std::size_t size = kHeadSize;
    for (const DealMove& m : moves) {
        // Chair and count take 8 bytes and each card 4, so a pass needs 8 and a play of three
        // cards 20. The sum must match the writes below, because the writer drops what does not
        // fit.
        size += 8 + 4 * m.cards.size();
    }
    ByteWriter w(size);
    w.I32(dealCount).I32(back).I32(dealId).I32(tableNo).I32(gameNo).I32(flags).I32(banker);
    w.I32(ownChair).I32(static_cast<std::int32_t>(finishOrder.size()));
    for (int i = 0; i < kChairs; ++i) {
        w.I32(i < static_cast<int>(finishOrder.size()) ? finishOrder[static_cast<std::size_t>(i)]
                                                       : kNoCard);
    }
    for (const auto* column : {&units, &points, &silver, &userIds}) {
        for (std::int32_t v : *column) {
            w.I32(v);
        }
    }
    for (const std::string& name : names) {
        w.Text(name, kNameField);
    }
    for (const auto& hand : hands) {
        for (int i = 0; i < kHandSlots; ++i) {
            w.I32(i < static_cast<int>(hand.size()) ? hand[static_cast<std::size_t>(i)] : kNoCard);
        }
    }
    w.I32(settledAt).I32(static_cast<std::int32_t>(moves.size()));
    for (const DealMove& m : moves) {
        w.I32(m.chair).I32(static_cast<std::int32_t>(m.cards.size()));
        for (std::int32_t c : m.cards) {
            w.I32(c);
        }
    }
    return w.Take();
}

bool DealCourseReply::Decode(ByteView data, DealCourseReply& out) {
    // Clears the lists of a reused object, as the loops below only append.
    out = DealCourseReply{};
    if (data.size() < kHeadSize) {
        return false;
    }
    ByteReader r(data);
    out.dealCount = r.I32();
    out.back = r.I32();
    out.dealId = r.I32();
    out.tableNo = r.I32();
    out.gameNo = r.I32();
    out.flags = r.I32();
    out.banker = r.I32();
    out.ownChair = r.I32();
    const std::int32_t finished = r.I32();
    if (finished < 0 || finished > kChairs) {
        return false;
    }
    // All five slots are read even when fewer chairs finished; otherwise the later fields would be
    // read from the wrong place.
    for (int i = 0; i < kChairs; ++i) {
        const std::int32_t chair = r.I32();
        if (i < finished) {
            out.finishOrder.push_back(chair);
        }
    }
    for (auto* column : {&out.units, &out.points, &out.silver, &out.userIds}) {
        for (std::int32_t& v : *column) {
            v = r.I32();
        }
    }
    for (std::string& name : out.names) {
        name = r.Text(kNameField);
    }
    for (auto& hand : out.hands) {
        for (int i = 0; i < kHandSlots; ++i) {
            const std::int32_t code = r.I32();
            // Empty slots are skipped wherever they stand, so the resulting hand has no gaps.
            if (code == kNoCard) {
                continue;
            }
            if (!IsCardCode(code)) {
                return false;
            }
            hand.push_back(code);
        }
    }
    out.settledAt = r.I32();
    const std::int32_t moveCount = r.I32();
    if (moveCount < 0 || moveCount > kMaxMoves) {
        return false;
    }
    for (std::int32_t i = 0; i < moveCount; ++i) {
        DealMove move;
        move.chair = r.I32();
        const std::int32_t n = r.I32();
        // A missing chair and count would read as 0 and 0, a valid pass by chair 0, hence the Ok()
        // test. The range of n is tested before the cast, so a negative count cannot become a huge
        // size. Three cards need 12 bytes left.
        if (!r.Ok() || move.chair < 0 || move.chair >= kChairs || n < 0 || n > kHandSlots ||
            !r.Has(4 * static_cast<std::size_t>(n))) {
            return false;
        }
        for (std::int32_t k = 0; k < n; ++k) {
            const std::int32_t code = r.I32();
            if (!IsCardCode(code)) {
                return false;
            }
            move.cards.push_back(code);
        }
        out.moves.push_back(std::move(move));
    }
    return r.Ok();
}

}  // namespace kelt::protocol
