/*
 * Words the messages for events that end a game or break the connection. LimitText and
 * LimitSeconds take the same notification id, one giving the text and the other the countdown for
 * it. The other functions pick a wording from a flag and fill in names or amounts. No state is
 * kept between calls.
 */
#include "protocol/event_texts.h"

#include "protocol/codes.h"
#include "protocol/records/notifications.h"
#include "protocol/text_format.h"

namespace kelt::protocol {

// The id decides which part of the note is read: limit for the two round counts, periods for the
// time window, text for the server's own words.
std::string LimitText(std::int32_t id, const LimitNote& note, std::string_view userName) {
    const std::string name(userName);
    switch (id) {
        case GN_SILVER_SHORT:
            return FormatText("%s的银子不够了，这一桌游戏结束。", name.c_str());
        case GN_POINTS_SHORT:
            return FormatText("%s的积分不够了，这一桌游戏结束。", name.c_str());
        case GN_POINTS_OVER:
            return FormatText("%s的积分超出限制，这一桌游戏结束。", name.c_str());
        case GN_PLAYER_ROUNDS_OVER:
            return FormatText("%s的总局数超出限制(%d局)，这一桌游戏结束。", name.c_str(),
                              note.limit);
        case GN_TABLE_ROUNDS_OVER:
            return FormatText("这一桌的局数超出限制(%d局)，游戏结束。", note.limit);
        case GN_TIME_WINDOW: {
            std::string text = "已超出限定时间，不能继续游戏。";
            // Without periods the text stays at this one sentence.
            if (!note.periods.empty()) {
                text += "下列时间段开放：\r\n\r\n";
                for (const auto& [start, end] : note.periods) {
                    // A time is one number, hours times 100 plus minutes: 830 gives 8点30分 and 2205
                    // gives 22点05分.
                    text += FormatText("%d点%02d分 ~ %d点%02d分\r\n", start / 100, start % 100,
                                       end / 100, end % 100);
                }
            }
            return text;
        }
        case GN_SERVER_TEXT:
            return note.text;
        default:
            return {};
    }
}

int LimitSeconds(std::int32_t id) {
    return id == GN_TIME_WINDOW || id == GN_SERVER_TEXT ? 60 : 30;
}

// The silver and points changes appear only when the exit was forced.
std::string PlayerQuitText(std::string_view displayName, bool forced, std::int32_t silverChange,
                           std::int32_t pointsChange) {
    const std::string name(displayName);
    if (forced) {
        // A loss arrives as a negative change and is shown as a positive deduction: -200 prints
        // 200. Widening comes first because the smallest 32-bit value cannot be negated in 32
        // bits.
        return FormatText("%s 已经强行退出，游戏结束。(扣除%lld两,%lld分)", name.c_str(),
                          -static_cast<long long>(silverChange),
                          -static_cast<long long>(pointsChange));
    }
    return FormatText("%s 已经离开，游戏结束。", name.c_str());
}

std::string HallPlayerLeftText(std::string_view displayName) {
    return FormatText("%s已经退出,游戏结束。", std::string(displayName).c_str());
}

std::string ConnectionLostText(bool playing, std::string_view areaName, std::string_view roomName) {
    if (!playing) {
        return kTextNotConnected;
    }
    return FormatText("断线了！请尽快重入房间续玩。\r\n\r\n您的位置【%s_%s】。",
                      std::string(areaName).c_str(), std::string(roomName).c_str());
}

std::string AutoReconnectText(bool playing) {
    return playing ? "与游戏服务器的连接断开了，正在自动重连……\r\n\r\n"
                     "这一局没有打完，不计输赢；服务器恢复后会自动回到原来的座位。"
                   : "与游戏服务器的连接断开了，正在自动重连……\r\n\r\n"
                     "服务器恢复后会自动回到原来的座位。";
}

}  // namespace kelt::protocol
