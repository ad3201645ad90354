/*
 * Builds the chat lines for the table's events by filling fixed markup templates with names,
 * numbers and colours. Each public function is one call chain: S tames the foreign names,
 * FormatText puts them into the template, and the finished string goes back to the caller. Nothing
 * is stored or sent here, so the functions can be called in any order.
 */
#include "protocol/chat_lines.h"

#include "markup/foreign_markup.h"
#include "protocol/text_format.h"

namespace kelt::protocol::chat_lines {

namespace {

// Names and chat texts of users are their markup: kept, but tamed to one readable line.
std::string S(std::string_view v) {
    return markup::TameForeignMarkup(v);
}

// Opens the style of a chat text and leaves it open. Emphasis has its own fixed style and does not
// use kColorChat; otherwise the prefix is "<c=8421440>".
std::string ChatPrefix(bool emphasis) {
    return emphasis ? std::string("<c=255,e=b,s=300>") : FormatText("<c=%d>", kColorChat);
}

}  // namespace

std::string WatcherEntered(std::string_view displayName) {
    // The string from S is a temporary that lives until the whole expression ends, so its c_str()
    // stays valid while FormatText reads it.
    return FormatText(" <c=%d>%s进入旁观 \r\n", kColorSystem, S(displayName).c_str());
}

std::string WatcherLeft(std::string_view displayName) {
    return FormatText(" <c=%d>%s退出旁观 \r\n", kColorSystem, S(displayName).c_str());
}

std::string PlayerEntered(std::string_view displayName, int tableNo) {
    // Table numbers count from 0 in the code and from 1 on screen: 0 prints 第1桌. Widening before
    // the + 1 keeps the largest int from overflowing and matches %lld.
    return FormatText(" <c=%d>%s进入第%lld桌 \r\n", kColorRed, S(displayName).c_str(),
                      static_cast<long long>(tableNo) + 1);
}

std::string PlayerLeft(std::string_view displayName, int tableNo) {
    return FormatText(" <c=%d>%s离开第%lld桌 \r\n", kColorRed, S(displayName).c_str(),
                      static_cast<long long>(tableNo) + 1);
}

std::string RandomSeat(int tableNo) {
    return FormatText(" <c=255>您已经被随机分配到第%lld桌\r\n",
                      static_cast<long long>(tableNo) + 1);
}

std::string Welcome(std::string_view areaName, std::string_view roomName, int tableNo) {
    // Area and room names are tamed here like the names of users.
    return FormatText(" 欢迎来到<s=180,c=%d,e=b>%s\r\n<> 您的位置：%s 第%lld桌\r\n", kColorWelcome,
                      S(areaName).c_str(), S(roomName).c_str(),
                      static_cast<long long>(tableNo) + 1);
}

std::string DealStart(int gameNumber, int baseScore, std::string_view bankerName) {
    // The banker part is finished first and then passed as a %s argument, so a percent sign in the
    // name is not read as a format.
    const std::string banker = FormatText("庄家：<c=255>%s<>", S(bankerName).c_str());
    return FormatText("【第%d局】基础分<c=255>%d<>分\r\n %s\r\n", gameNumber, baseScore,
                      banker.c_str());
}

std::string PlayerReady(std::string_view displayName) {
    return FormatText("<c=%d> %s 已经开始\r\n", kColorReady, S(displayName).c_str());
}

std::string LookCardsAnswer(std::string_view playerName, bool allowed,
                            std::string_view watcherName) {
    return FormatText(" <c=%d>%s%s%s看牌 \r\n", kColorSystem, S(playerName).c_str(),
                      allowed ? "允许" : "禁止", S(watcherName).c_str());
}

std::string BlackFiveShown(std::string_view userName) {
    return FormatText(" 亮黑５：<c=255>%s<>\r\n", S(userName).c_str());
}

std::string ExitAnswer(std::string_view playerName, bool agreed, std::string_view requesterName) {
    return FormatText("\r\n<c=%d>%s%s%s中途退出!", kColorSystem, S(playerName).c_str(),
                      agreed ? "允许" : "拒绝", S(requesterName).c_str());
}

std::string LookCardsRequest(std::string_view chairDisplayName) {
    return FormatText(" <c=%d>请求%s给我看牌\r\n", kColorSystem, S(chairDisplayName).c_str());
}

std::string ReceivedChat(std::string_view senderDisplayName, bool emphasis, std::string_view text) {
    return FormatText(" %s说: %s%s\r\n", S(senderDisplayName).c_str(), ChatPrefix(emphasis).c_str(),
                      S(text).c_str());
}

std::string OwnChat(bool emphasis, std::string_view text) {
    // The view need not end in a zero, which %s relies on, hence the copy.
    return FormatText(" 我说: %s%s<>\r\n", ChatPrefix(emphasis).c_str(), std::string(text).c_str());
}

std::string Call(std::string_view callerDisplayName, std::string_view calledDisplayName) {
    // The colour stands between the names, so the arguments must keep the order caller, colour,
    // called.
    return FormatText(" %s呼叫 <c=%d>%s\r\n", S(callerDisplayName).c_str(), kColorCall,
                      S(calledDisplayName).c_str());
}

}  // namespace kelt::protocol::chat_lines
