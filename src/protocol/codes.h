#pragma once

#include <array>
#include <cstdint>

// Requests, notifications and result codes share one 32-bit number space: a notification that
// relays a request to the other clients of the table has the request's id and layout.
namespace kelt::protocol {

// Client version, compared with the server's at start-up.
inline constexpr std::int32_t kClientVersionMajor = 4;
inline constexpr std::int32_t kClientVersionMinor = 1;

// Requests (client -> server).
inline constexpr std::int32_t GR_ENTER_GAME = 200110;
inline constexpr std::int32_t GR_CHECK_VERSION = 201001;
inline constexpr std::int32_t GR_PULSE = 201020;
inline constexpr std::int32_t GR_LEAVE_GAME = 201120;
inline constexpr std::int32_t GR_ASK_LEAVE = 201125;
inline constexpr std::int32_t GR_QUERY_PLAYING = 201130;
inline constexpr std::int32_t GR_GET_TABLE_STATUS = 201140;
inline constexpr std::int32_t GR_START_GAME = 201160;
inline constexpr std::int32_t GR_CALL_PLAYER = 201200;
inline constexpr std::int32_t GR_CHAT = 201210;
inline constexpr std::int32_t GR_ASK_LOOK_CARDS = 221050;
inline constexpr std::int32_t GR_ANSWER_LOOK_CARDS = 221052;
inline constexpr std::int32_t GR_PLAY_CARDS = 221080;
inline constexpr std::int32_t GR_PASS = 223000;
inline constexpr std::int32_t GR_SHOW_BLACK_FIVE = 400100;
inline constexpr std::int32_t GR_AUTO_PLAY = 400120;
inline constexpr std::int32_t GR_ASK_EXIT = 400130;
inline constexpr std::int32_t GR_ANSWER_EXIT = 400150;
// kelt's own requests, numbered from 900000 (docs/deal-replay.md).
inline constexpr std::int32_t GR_DEAL_COURSE = 900100;

// Notifications (server -> client). GR_START_GAME, GR_CALL_PLAYER, GR_CHAT, GR_ASK_LOOK_CARDS,
// GR_SHOW_BLACK_FIVE and GR_AUTO_PLAY also arrive as relayed notifications.
inline constexpr std::int32_t GN_PLAYER_QUIT = 211000;
inline constexpr std::int32_t GN_PLAYER_LEFT = 211010;
inline constexpr std::int32_t GN_PLAYER_ENTERED = 211011;
inline constexpr std::int32_t GN_WATCHER_LEFT = 211020;
inline constexpr std::int32_t GN_HALL_MESSAGE = 211025;
inline constexpr std::int32_t GN_RANDOM_SEAT = 211028;
inline constexpr std::int32_t GN_SCORES = 211030;
inline constexpr std::int32_t GN_GAME_START = 211040;
inline constexpr std::int32_t GN_GAME_RESULT = 211080;
inline constexpr std::int32_t GN_GAME_IDLE = 211090;  // carries nothing; ignored
inline constexpr std::int32_t GN_SILVER_SHORT = 211110;
inline constexpr std::int32_t GN_POINTS_SHORT = 211130;
inline constexpr std::int32_t GN_POINTS_OVER = 211132;
inline constexpr std::int32_t GN_PLAYER_ROUNDS_OVER = 211134;
inline constexpr std::int32_t GN_TABLE_ROUNDS_OVER = 211136;
inline constexpr std::int32_t GN_TIME_WINDOW = 211137;
inline constexpr std::int32_t GN_SERVER_TEXT = 211138;
inline constexpr std::int32_t GN_LOOK_CARDS_ANSWER = 221160;
inline constexpr std::int32_t GN_CARDS_PLAYED = 221170;
inline constexpr std::int32_t GN_HAND_SHOWN = 221175;
inline constexpr std::int32_t GN_LOOK_CARDS = 221200;
inline constexpr std::int32_t GN_PASSED = 223100;
inline constexpr std::int32_t GN_AUTO_PLAY_ALLOWED = 400110;
inline constexpr std::int32_t GN_ASK_EXIT = 400140;
inline constexpr std::int32_t GN_ANSWER_EXIT = 400160;
inline constexpr std::int32_t GN_LEAVE_NOW = 400170;
inline constexpr std::int32_t GN_TABLE_FLAG = 400180;

// Every notification the session handles while the client stays at the table (GN_PLAYER_QUIT
// and GN_LEAVE_NOW end the stay), for the tests and fuzzers that feed each of them.
inline constexpr std::array kTableNotifications = {GR_START_GAME,        GN_GAME_START,
                                                   GN_GAME_RESULT,       GN_GAME_IDLE,
                                                   GR_ASK_LOOK_CARDS,    GN_LOOK_CARDS_ANSWER,
                                                   GN_CARDS_PLAYED,      GN_HAND_SHOWN,
                                                   GN_LOOK_CARDS,        GN_PASSED,
                                                   GR_SHOW_BLACK_FIVE,   GN_AUTO_PLAY_ALLOWED,
                                                   GR_AUTO_PLAY,         GN_ASK_EXIT,
                                                   GN_ANSWER_EXIT,       GN_TABLE_FLAG,
                                                   GR_CALL_PLAYER,       GR_CHAT,
                                                   GN_PLAYER_LEFT,       GN_PLAYER_ENTERED,
                                                   GN_WATCHER_LEFT,      GN_HALL_MESSAGE,
                                                   GN_RANDOM_SEAT,       GN_SCORES,
                                                   GN_SILVER_SHORT,      GN_POINTS_SHORT,
                                                   GN_POINTS_OVER,       GN_PLAYER_ROUNDS_OVER,
                                                   GN_TABLE_ROUNDS_OVER, GN_TIME_WINDOW,
                                                   GN_SERVER_TEXT};

// Ids the transport uses for its own notices.
inline constexpr std::int32_t kNotifyConnectionClosed = 1;
inline constexpr std::int32_t kNotifyConnectionError = 2;

// Result codes (reply header bytes 4-7) and the two local codes set by SendRequest.
inline constexpr std::int32_t GE_OK = 10;
inline constexpr std::int32_t GE_OBJECT_NOT_FOUND = 1000;
inline constexpr std::int32_t GE_OBJECT_EXISTS = 1001;
inline constexpr std::int32_t GE_REQUEST_FAILED = 1010;
inline constexpr std::int32_t GE_TIMEOUT = 1030;
inline constexpr std::int32_t GE_NOT_CONNECTED = 1031;
inline constexpr std::int32_t GE_UNSUPPORTED = 10000;
inline constexpr std::int32_t GE_ENTER_OK = 200500;
inline constexpr std::int32_t GE_AUTH_FAILED = 210008;
inline constexpr std::int32_t GE_NOT_READY_TO_WATCH = 210010;
inline constexpr std::int32_t GE_NO_WATCHER_SEAT = 210020;
inline constexpr std::int32_t GE_PLAYING = 210030;
inline constexpr std::int32_t GE_ENTER_FAILED = 210060;
inline constexpr std::int32_t GE_ENTER_FAILED_2 = 210070;
inline constexpr std::int32_t GE_ENTER_FAILED_3 = 210078;
inline constexpr std::int32_t GE_SEAT_LOCKED = 210085;
inline constexpr std::int32_t GE_KEEP_PLAYING = 210086;
inline constexpr std::int32_t GE_PLAY_REJECTED = 221100;

// Request time-outs in seconds.
int GetRequestTimeout(std::int32_t id);

// Hall link: delivery types (hall -> client) and message ids (client -> hall).
inline constexpr std::int32_t kHallRoster = 1;
inline constexpr std::int32_t kHallExitReport = 2;
inline constexpr std::int32_t kHallWatcherArrived = 4;
inline constexpr std::int32_t kHallExitReportWasPlaying = 5;
inline constexpr std::int32_t kHallPlayerLeft = 6;
inline constexpr std::int32_t kHallShowPlayer = 7;
inline constexpr std::int32_t kHallServerState = 8;
inline constexpr std::int32_t kHallIgnored13 = 13;
// The delivery types a client reads.
inline constexpr std::array kHallDeliveryTypes = {kHallRoster,      kHallWatcherArrived,
                                                  kHallPlayerLeft,  kHallShowPlayer,
                                                  kHallServerState, kHallIgnored13};
inline constexpr std::int32_t WM_HALL_GAME_STARTED = 0x9105;
inline constexpr std::int32_t WM_HALL_RELAY = 0x9107;
inline constexpr std::int32_t WM_HALL_SHOW_PLAYER = 0x9108;

// Room record bits.
inline constexpr std::int32_t kRoomOptionMenuValues = 1 << 2;  // level/points/silver in the menu
inline constexpr std::int32_t kRoomOptionNoLeave = 1 << 14;    // no leaving a running game
inline constexpr std::int32_t kRoomFlagNoStartButton = 1 << 1;
inline constexpr std::int32_t kRoomFlagRandomSeat = 1 << 6;

// Table sizes.
inline constexpr int kMaxPlayers = 8;
inline constexpr int kMaxWatchers = 64;
inline constexpr int kSeatsPerTable = 5;

}  // namespace kelt::protocol
