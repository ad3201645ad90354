/*
 * Turns one stored deal into the reply a client replays it from. AnswerDealCourse decodes the
 * request, fetches from the store the deal that lies the asked number of steps back for the user,
 * and has DealCourseFromRecord copy it into the reply, parsing the move lines on the way. The
 * reply is written only on success; each failure returns its code and leaves it untouched.
 */
#include "server/deal_replay.h"

#include <cstdlib>
#include <sstream>
#include <string>

#include "platform/gbk.h"
#include "protocol/codes.h"
#include "server/user_store.h"

namespace kelt::server {

namespace {

// "play <chair> c,c,..." or "pass <chair>", as the table writes its moves.
bool ParseMove(const std::string& line, protocol::DealMove* move) {
    std::istringstream in(line);
    std::string kind;
    std::string cards;
    if (!(in >> kind >> move->chair)) {
        return false;
    }
    // "play 2 14,15" gives chair 2 and cards 14 and 15; "pass 2" gives chair 2 and no cards, so
    // the clearing matters when the caller reuses a move.
    move->cards.clear();
    if (kind == "pass") {
        return true;
    }
    if (kind != "play" || !(in >> cards)) {
        return false;
    }
    std::istringstream list(cards);
    std::string code;
    while (std::getline(list, code, ',')) {
        move->cards.push_back(std::atoi(code.c_str()));
    }
    return !move->cards.empty();
}

}  // namespace

protocol::DealCourseReply DealCourseFromRecord(const DealRecord& record, int32_t userId) {
    protocol::DealCourseReply reply;
    reply.dealId = static_cast<int32_t>(record.deal_id);
    reply.tableNo = record.table_no;
    reply.gameNo = record.game_no;
    reply.flags = record.flags;
    reply.banker = record.course.banker;
    reply.finishOrder = record.course.finishOrder;
    reply.units = record.units;
    reply.points = record.points;
    reply.silver = record.silver;
    reply.userIds = record.users;
    reply.settledAt = static_cast<int32_t>(record.settled_at);
    // Names are kept in UTF-8 but travel as GBK, so they are converted chair by chair.
    for (int c = 0; c < protocol::DealCourseReply::kChairs; ++c) {
        const auto k = static_cast<size_t>(c);
        reply.names[k] = platform::Utf8ToGbk(record.names[k]);
        reply.hands[k] = record.course.hands[k];
        if (record.users[k] == userId) {
            reply.ownChair = c;
        }
    }
    for (const std::string& line : record.course.moves) {
        protocol::DealMove move;
        // A line that does not parse is left out, and the rest of the course is still sent.
        if (ParseMove(line, &move)) {
            reply.moves.push_back(std::move(move));
        }
    }
    return reply;
}

int32_t AnswerDealCourse(CUserStore& store, int32_t userId, const net::MessageRecord& request,
                         std::vector<uint8_t>* reply) {
    protocol::DealCourseRequest ask;
    if (!protocol::DealCourseRequest::Decode(request.data, ask) || ask.back < 0) {
        return protocol::GE_REQUEST_FAILED;
    }
    DealRecord record;
    int32_t count = 0;
    // The store looks up by the entered user, so the request picks only how far back to go.
    if (!store.UserDeal(userId, ask.back, &record, &count)) {
        return protocol::GE_OBJECT_NOT_FOUND;
    }
    protocol::DealCourseReply course = DealCourseFromRecord(record, userId);
    course.dealCount = count;
    course.back = ask.back;
    *reply = course.Encode();
    return protocol::GE_OK;
}

}  // namespace kelt::server
