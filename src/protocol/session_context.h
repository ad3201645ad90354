#pragma once

#include "protocol/client_identity.h"

namespace kelt::protocol {

class CRoster;
class CRoundStatus;
class CCardGameConnection;
class IChatLines;
class ITableEvents;
class IPlayerListEvents;
class IAdvertView;
class IMessageBoxes;
class IWaitDialog;
class IAppServices;

// The panes the session talks to; none is owned and any may be null (its calls are skipped).
struct SessionPanes {
    IChatLines* chat = nullptr;
    ITableEvents* table = nullptr;
    IPlayerListEvents* players = nullptr;
    IAdvertView* advert = nullptr;
    IMessageBoxes* boxes = nullptr;
    IWaitDialog* wait = nullptr;
    IAppServices* app = nullptr;
};

// Everything the table events work on. The application state owns the referenced objects
// and outlives the session.
struct SessionContext {
    ClientIdentity& identity;
    CRoster& roster;
    CRoundStatus& round;
    SessionResult& result;
    CCardGameConnection& connection;
    SessionPanes panes;
    // Cleared by GN_PLAYER_QUIT: from then on the hall's delivery 6 and the close timer are
    // ignored.
    bool acceptFlag = true;
    // The local game: the hall starts a lost game server again and brings this seat back (a
    // lost connection is waited out, and the deal it broke is never counted), and the other
    // players are computer players, who let a player go when he asks.
    bool localGame = false;
    // This window took the place of one whose game server went away.
    bool afterLostServer = false;
};

}  // namespace kelt::protocol
