/*
 * Lets session code run without a network. A test sets the outcome and reply fields first, calls
 * the session, then reads `sent` to see which requests went out and in what order.
 */
#pragma once

#include <string>
#include <vector>

#include "protocol/card_game_connection.h"
#include "protocol/codes.h"

namespace kelt::protocol::test {

// The connection with its transport replaced by a script: every request is recorded and
// answered by `answer`.
class ScriptedConnection : public CCardGameConnection {
public:
    using CCardGameConnection::CCardGameConnection;

    struct Sent {
        std::int32_t id = 0;
        Bytes data;
        bool expectReply = false;
        int timeoutMs = 0;
    };
    enum class Outcome { Reply, Timeout, SendFailure };

    bool connected = true;
    Outcome outcome = Outcome::Reply;
    std::int32_t replyCode = GE_OK;
    Bytes replyData;
    std::vector<Sent> sent;

    bool Request(const net::MessageOrigin& origin, const net::MessageRecord& message,
                 net::MessageRecord* reply, std::int32_t* timedOut,
                 const RequestOptions& options) override {
        // Recorded before the outcome is looked at, so requests that time out or fail are in the
        // list too.
        sent.push_back(
            {message.RequestId(), message.data, origin.ExpectReply() != 0, options.timeoutMs});
        *timedOut = 0;
        if (outcome == Outcome::Timeout) {
            *timedOut = 1;
            // Both failures return false; only timedOut tells a timeout from a failed send.
            return false;
        }
        if (outcome == Outcome::SendFailure) {
            return false;
        }
        if (origin.ExpectReply() != 0) {
            // The result code travels in the reply header's request id field. Requests that expect
            // no answer leave reply untouched.
            reply->header.SetRequestId(replyCode);
            reply->data = replyData;
        }
        return true;
    }

protected:
    bool TransportConnected() const override { return connected; }
};

}  // namespace kelt::protocol::test
