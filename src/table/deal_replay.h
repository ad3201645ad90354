#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/records/deal_course.h"

namespace kelt::table {

// One chair as the replay shows it after some moves.
struct ReplaySeat {
    std::string name;                // UTF-8
    std::vector<std::int32_t> hand;  // still held, strongest first
    std::vector<std::int32_t> pile;  // the chair's play in the current trick
    bool passed = false;             // passed in the current trick
    int place = 0;                   // 1 = first out, ...; 0 while still holding cards
};

// A recorded deal told again move by move: every hand face up from the deal on, each play and
// pass in order, and the settlement at the end. Qt-free; the replay window paints its state.
// Loading checks the record against the rules' bookkeeping (each card played was held, the
// trick ends when everyone else has passed), so a record that does not add up is refused.
class CDealReplay {
public:
    bool Load(const protocol::DealCourseReply& course, std::string* error);

    const protocol::DealCourseReply& Course() const { return course_; }
    int MoveCount() const { return static_cast<int>(course_.moves.size()); }
    // Moves applied so far, 0..MoveCount().
    int Step() const { return step_; }
    bool AtEnd() const { return step_ == MoveCount(); }
    void Seek(int step);
    bool Next();
    bool Previous();

    const ReplaySeat& Seat(int chair) const;
    // The chair whose move comes next (-1 at the end), and whether that move opens a trick.
    int ToMove() const;
    bool NextLeads() const { return leads_; }
    // The black five's holder once it has been played (-1 before).
    int PartnerShown() const { return partnerShown_; }

    // "<name> 出 黑桃5、红心5" or "<name> 不出", for move `index`.
    std::string MoveText(int index) const;
    // What the table says at this step: the last move and who moves next, or the result.
    std::string StatusText() const;
    // The settlement, one line a chair in finishing order, then the rest.
    std::vector<std::string> ResultLines() const;
    // The moves in the table trace's form ("play <chair> <codes>", "pass <chair>").
    std::vector<std::string> MoveLines() const;

private:
    bool Apply(int index, std::string* error);
    void Reset();
    bool Holding(int chair) const;
    std::string NameOf(int chair) const;

    protocol::DealCourseReply course_;
    std::array<std::vector<std::int32_t>, 5> dealt_{};
    std::array<ReplaySeat, 5> seats_{};
    std::array<bool, 5> unknownRest_{};  // the record does not say what the chair still held
    int step_ = 0;
    bool leads_ = true;
    int pendingReplies_ = 0;
    int placesTaken_ = 0;
    int partnerShown_ = -1;
};

}  // namespace kelt::table
