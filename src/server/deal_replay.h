#pragma once

#include <cstdint>
#include <vector>

#include "net/message_record.h"
#include "protocol/records/deal_course.h"
#include "server/user_record.h"

namespace kelt::server {

class CUserStore;

// A stored deal as the replay reply carries it, seen by the user at `ownChair`.
protocol::DealCourseReply DealCourseFromRecord(const DealRecord& record, int32_t userId);

// Answers GR_DEAL_COURSE for the user the connection entered as: only his own settled deals are
// ever read, whatever the request's seat address says. Returns the result code and fills reply.
int32_t AnswerDealCourse(CUserStore& store, int32_t userId, const net::MessageRecord& request,
                         std::vector<uint8_t>* reply);

}  // namespace kelt::server
