/*
 * Gives the time-out of a request in seconds: 10, unless its id is listed with another value.
 */
#include "protocol/codes.h"

namespace kelt::protocol {

int GetRequestTimeout(std::int32_t id) {
    switch (id) {
        case GR_ENTER_GAME:
            return 30;
        case GR_CHECK_VERSION:
            return 15;
        case GR_ASK_LEAVE:
        case GR_QUERY_PLAYING:
            return 5;
        default:
            return 10;
    }
}

}  // namespace kelt::protocol
