#pragma once

namespace kelt::lobby {

// The codes of a Reply.
enum ReplyCode : int {
    kReplyOk = 0,
    kReplyBadRequest = 1,
    kReplyNotLoggedIn = 2,
    kReplyWrongPassword = 3,  // wrong name or password: the two are not told apart
    kReplyNameTaken = 4,
    kReplyBadName = 5,
    kReplyBadPassword = 6,
    kReplyTooManyAttempts = 7,
    kReplyNoSuchRoom = 8,
    kReplyChairTaken = 9,
    kReplyAlreadySeated = 10,
    kReplyNotSeated = 11,
    kReplyTableFull = 12,
    kReplyWrongVersion = 13,
    kReplyServerGone = 14,
    kReplyBusy = 15,
    kReplySeatNotStored = 16,  // the room's server could not store the seat's ticket
    kReplyUnavailable = 17,    // the lobby's database is down: try again later
    kReplyRegistrationClosed = 18,
    kReplyInvitationNeeded = 19,  // registration needs the host's invitation code
};

}  // namespace kelt::lobby
