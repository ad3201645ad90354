#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kelt::protocol {

struct LimitNote;

// Texts of the table's events (UTF-8). Names are passed in UTF-8.

// The text of a table-ending limit notification; empty for any other id.
std::string LimitText(std::int32_t id, const LimitNote& note, std::string_view userName);
// Countdown of the limit's box: 30 s, 60 s for GN_TIME_WINDOW and GN_SERVER_TEXT.
int LimitSeconds(std::int32_t id);
std::string PlayerQuitText(std::string_view displayName, bool forced, std::int32_t silverChange,
                           std::int32_t pointsChange);
std::string HallPlayerLeftText(std::string_view displayName);
std::string ConnectionLostText(bool playing, std::string_view areaName, std::string_view roomName);
// The same where the server is started again and the seat comes back by itself.
std::string AutoReconnectText(bool playing);
// On the table while it waits, and in the chat of the window that comes back.
// Leaving a deal against computer players: they agree at once and nobody loses anything.
inline constexpr char kTextLeaveComputerTable[] =
    "对手都是电脑玩家：它们同意后你就离开，不扣分也不扣银子，这一局结束。确定离开吗？";
inline constexpr char kComputerTableExitReason[] = "和电脑对局，先走一步";
inline constexpr const char* kWaitingForServerBanner = "服务器断开，正在等待恢复…本局不计";
inline constexpr const char* kWaitingForServerText = "服务器断开，正在等待恢复…";
inline constexpr const char* kServerBackChatLine =
    " <c=255>【提示】<>游戏服务器已恢复：断开时没有打完的一局不计输赢。\r\n";

inline constexpr char kTextNotConnected[] = "与服务器连接断开。";
inline constexpr char kTextTimeout[] = "请求处理超时。";
inline constexpr char kTextSendFailed[] = "请求发送失败。";
inline constexpr char kTextServerBusy[] = "服务器繁忙，请稍候再试。";
inline constexpr char kTextTooOld[] = "您的游戏程序太旧了,必须下载新的程序才能玩游戏。";
inline constexpr char kTextUpdating[] = "服务正在更新中，请稍候再试。";
inline constexpr char kTextNeedsUpdate[] = "您的游戏程序需要更新。";
inline constexpr char kTextKeepPlaying[] =
    "生命不息，战斗不止，请继续游戏。\r\n(如果有玩家长时间不活动，请您等待2分钟后再退出)";
inline constexpr char kTextNoLeaveWhilePlaying[] =
    "生命不息，战斗不止，请继续游戏。\r\n(如果游戏中有玩家长时间不出牌，请您等待2分钟后再退出。)";
inline constexpr char kTextConfirmLeave[] =
    "游戏还没有结束，现在退出要扣你分，还要扣你银子。确定退出吗？";
inline constexpr char kTextSeatLockedFormat[] =
    "系统已经为您分配了随机桌位，\r\n\r\n必须再等 %d 秒钟才能离开。";

}  // namespace kelt::protocol
