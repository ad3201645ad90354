/*
 * Converts client requests, and the records relayed in the same layouts, to and from bytes. Most
 * records start with a SeatAddress, whose Write and Read work on the caller's cursor so that
 * further fields can follow directly; EventRecord can be embedded the same way. Each Encode and
 * Decode pair must keep the same order and offsets. The shared Read functions return no status, so
 * the enclosing Decode checks the reader once at the end.
 */
#include "protocol/records/requests.h"

#include "platform/gbk.h"

namespace kelt::protocol {

// Four integers, 16 bytes, so a field written straight after the seat starts at offset 16 in the
// records below.
void SeatAddress::Write(ByteWriter& w) const {
    w.I32(userId).I32(roomId).I32(tableNo).I32(chairNo);
}

SeatAddress SeatAddress::Read(ByteReader& r) {
    SeatAddress s;
    s.userId = r.I32();
    s.roomId = r.I32();
    s.tableNo = r.I32();
    s.chairNo = r.I32();
    return s;
}

Bytes SeatRequest::Encode() const {
    ByteWriter w(kSize);
    seat.Write(w);
    return w.Take();
}

bool SeatRequest::Decode(ByteView data, SeatRequest& out) {
    ByteReader r(data);
    out.seat = SeatAddress::Read(r);
    return r.Ok();
}

void EventRecord::Write(ByteWriter& w) const {
    // The end is counted from where the record starts, not from 0, so it can stand inside a larger
    // one.
    const std::size_t base = w.Position();
    w.I32(subjectUserId).I32(roomId).I32(tableNo).I32(value).I32(flag);
    w.I32(ownTableNo).I32(ownChairNo).I32(ownUserId);
    w.Text(machineId, kMachineIdField);
    // Leaves the cursor at the record's full size whatever the fields above took up, so an
    // embedding record continues at the right place.
    w.Seek(base + kSize);
}

EventRecord EventRecord::Read(ByteReader& r) {
    const std::size_t base = r.Position();
    EventRecord e;
    e.subjectUserId = r.I32();
    e.roomId = r.I32();
    e.tableNo = r.I32();
    e.value = r.I32();
    e.flag = r.I32();
    e.ownTableNo = r.I32();
    e.ownChairNo = r.I32();
    e.ownUserId = r.I32();
    e.machineId = r.Text(kMachineIdField);
    // Mirrors the seek in Write: the next read starts after the whole record, not after the
    // machine id.
    r.Seek(base + kSize);
    return e;
}

Bytes EventRecord::Encode() const {
    ByteWriter w(kSize);
    Write(w);
    return w.Take();
}

bool EventRecord::Decode(ByteView data, EventRecord& out) {
    ByteReader r(data);
    out = Read(r);
    return r.Ok();
}

Bytes EnterRecord::Encode() const {
    // The player entry is optional, and the total length is the sign of its presence; no field in
    // the record says so.
    ByteWriter w(withPlayer ? kSizeWithPlayer : kSize);
    w.I32(userId).I32(statusFlags).I32(gameId).I32(roomId).I32(tableNo).I32(chairNo);
    w.Text(machineId, kMachineIdField);
    // These three values have absolute offsets, so they do not depend on where the machine id
    // ends.
    w.I32At(56, watcherFlag);
    w.I32At(72, extraEnterValue);
    w.I32At(88, roomEcho);
    if (withPlayer) {
        w.RawAt(kSize, player.Bytes());
    }
    return w.Take();
}

bool EnterRecord::Decode(ByteView data, EnterRecord& out) {
    ByteReader r(data);
    out.userId = r.I32();
    out.statusFlags = r.I32();
    out.gameId = r.I32();
    out.roomId = r.I32();
    out.tableNo = r.I32();
    out.chairNo = r.I32();
    out.machineId = r.Text(kMachineIdField);
    out.watcherFlag = r.I32At(56);
    out.extraEnterValue = r.I32At(72);
    out.roomEcho = r.I32At(88);
    r.I32At(kSize - 4);  // the record must be whole
    // Decided by length alone: data that holds the base record but not the full player part is
    // accepted as a record without a player.
    out.withPlayer = data.size() >= kSizeWithPlayer;
    // Resets the entry, so a reused output does not keep the player of an earlier record.
    out.player = NetPlayerInfo();
    if (out.withPlayer) {
        // The size check above has to come first, because subspan requires an offset inside the
        // data.
        out.player.Load(data.subspan(kSize));
    }
    return r.Ok();
}

Bytes PulseRequest::Encode() const {
    ByteWriter w(kSize);
    w.I32(userId);
    return w.Take();
}

bool PulseRequest::Decode(ByteView data, PulseRequest& out) {
    ByteReader r(data);
    out.userId = r.I32();
    return r.Ok();
}

Bytes CallPlayerRecord::Encode() const {
    ByteWriter w(kSize);
    seat.Write(w);
    w.I32(calledUserId).I32(calledChairNo);
    return w.Take();
}

bool CallPlayerRecord::Decode(ByteView data, CallPlayerRecord& out) {
    ByteReader r(data);
    out.seat = SeatAddress::Read(r);
    out.calledUserId = r.I32();
    out.calledChairNo = r.I32();
    return r.Ok();
}

Bytes ChatRecord::Encode() const {
    ByteWriter w(kSize);
    seat.Write(w);
    w.Text(machineId, kMachineIdField);
    // The text is limited to kMaxText before it goes into a field one byte longer, which leaves a
    // place for the terminating zero. Decode reads a wider field than this one.
    w.TextAt(kTextOffset, platform::CutGbk(text, kMaxText), kMaxText + 1);
    return w.Take();
}

bool ChatRecord::Decode(ByteView data, ChatRecord& out) {
    ByteReader r(data);
    out.seat = SeatAddress::Read(r);
    out.machineId = r.Text(kMachineIdField);
    // A relayed chat may fill its text field to the end of the record.
    out.text = r.TextAt(kTextOffset, kSize - kTextOffset);
    return r.Ok();
}

Bytes AnswerLookCardsRecord::Encode() const {
    ByteWriter w(kSize);
    seat.Write(w);
    w.I32(watcherUserId).I32(allow);
    return w.Take();
}

bool AnswerLookCardsRecord::Decode(ByteView data, AnswerLookCardsRecord& out) {
    ByteReader r(data);
    out.seat = SeatAddress::Read(r);
    out.watcherUserId = r.I32();
    out.allow = r.I32();
    return r.Ok();
}

Bytes PlayCardsRequest::Encode() const {
    ByteWriter w(kHeadSize + 4 * cards.size());
    event.Write(w);
    // Offsets 80 and 100 count from the start of the request, which works because the event is
    // written first, at 0.
    w.I32At(80, patternCode);
    w.I32At(100, static_cast<std::int32_t>(cards.size()));
    w.Seek(kHeadSize);
    for (std::int32_t c : cards) {
        w.I32(c);
    }
    return w.Take();
}

bool PlayCardsRequest::Decode(ByteView data, PlayCardsRequest& out) {
    ByteReader r(data);
    out.event = EventRecord::Read(r);
    out.patternCode = r.I32At(80);
    const std::int32_t n = r.I32At(100);
    out.cards.clear();
    r.Seek(kHeadSize);
    // Ends at the count or at the last whole code, whichever comes first. With a count of 5 and 8
    // bytes after the head, 2 codes are taken.
    for (std::int32_t i = 0; i < n && r.Has(4); ++i) {
        out.cards.push_back(r.I32());
    }
    // The 2 codes of such a short request stay in the output, but the result is false because the
    // count promised 5. A negative count takes no codes and also fails.
    return r.Ok() && n >= 0 && static_cast<std::size_t>(n) == out.cards.size();
}

Bytes ShowBlackFiveRecord::Encode() const {
    ByteWriter w(kSize);
    seat.Write(w);
    w.I32(show);
    return w.Take();
}

bool ShowBlackFiveRecord::Decode(ByteView data, ShowBlackFiveRecord& out) {
    ByteReader r(data);
    out.seat = SeatAddress::Read(r);
    out.show = r.I32();
    return r.Ok();
}

// Has the same field layout as ShowBlackFiveRecord, a seat and one integer at 16. Neither holds a
// type mark, so the caller must know which one the bytes are.
Bytes AutoPlayRecord::Encode() const {
    ByteWriter w(kSize);
    seat.Write(w);
    w.I32(on);
    return w.Take();
}

bool AutoPlayRecord::Decode(ByteView data, AutoPlayRecord& out) {
    ByteReader r(data);
    out.seat = SeatAddress::Read(r);
    out.on = r.I32();
    return r.Ok();
}

Bytes AskExitRequest::Encode() const {
    ByteWriter w(kSize);
    seat.Write(w);
    // The seat ends at 16 but the reason starts at 20, so it needs an absolute offset; a plain
    // sequential write would put it 4 bytes too early.
    w.TextAt(20, reason, kReasonField);
    return w.Take();
}

bool AskExitRequest::Decode(ByteView data, AskExitRequest& out) {
    ByteReader r(data);
    out.seat = SeatAddress::Read(r);
    out.reason = r.TextAt(20, kReasonField);
    return r.Ok();
}

Bytes AnswerExitRecord::Encode() const {
    ByteWriter w(kSize);
    seat.Write(w);
    // Offsets 16, 20, 24 and 28. The value is the one AskExitNote delivers to be answered with,
    // while the agreement itself is the separate last integer.
    w.I32(requesterUserId).I32(requesterChairNo).I32(value).I32(agree);
    return w.Take();
}

bool AnswerExitRecord::Decode(ByteView data, AnswerExitRecord& out) {
    ByteReader r(data);
    out.seat = SeatAddress::Read(r);
    out.requesterUserId = r.I32();
    out.requesterChairNo = r.I32();
    out.value = r.I32();
    out.agree = r.I32();
    return r.Ok();
}

}  // namespace kelt::protocol
