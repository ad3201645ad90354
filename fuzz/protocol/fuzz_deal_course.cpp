// Bytes from the game server as a deal replay reply, decoded and replayed to the end and back.
// Nothing may read past the record or crash; a record the replay accepts steps through whole.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "protocol/records/deal_course.h"
#include "table/deal_replay.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelt::protocol::DealCourseReply course;
    if (!kelt::protocol::DealCourseReply::Decode(std::span(data, size), course)) {
        return 0;
    }
    kelt::table::CDealReplay replay;
    std::string error;
    if (!replay.Load(course, &error)) {
        return 0;
    }
    while (replay.Next()) {
        (void)replay.StatusText();
    }
    (void)replay.ResultLines();
    replay.Seek(replay.MoveCount() / 2);
    replay.Previous();
    return 0;
}
