#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The chat lines of the table's events, as chat markup (UTF-8). Names are passed in UTF-8.
// Users' names and the chat texts of others are markup of their own: each goes into the line
// tamed (one line, readable size and colour, markup::TameForeignMarkup); the own chat text and
// the room's names go in as they are.
namespace kelt::protocol::chat_lines {

inline constexpr int kColorSystem = 2906200;  // RGB(88,88,44)
inline constexpr int kColorReady = 8421504;   // RGB(128,128,128)
inline constexpr int kColorChat = 8421440;    // RGB(64,128,128)
inline constexpr int kColorCall = 32768;      // RGB(0,128,0)
inline constexpr int kColorWelcome = 10715996;
inline constexpr int kColorRed = 255;

std::string WatcherEntered(std::string_view displayName);
std::string WatcherLeft(std::string_view displayName);
std::string PlayerEntered(std::string_view displayName, int tableNo);
std::string PlayerLeft(std::string_view displayName, int tableNo);
std::string RandomSeat(int tableNo);
std::string Welcome(std::string_view areaName, std::string_view roomName, int tableNo);
std::string DealStart(int gameNumber, int baseScore, std::string_view bankerName);
std::string PlayerReady(std::string_view displayName);
std::string LookCardsAnswer(std::string_view playerName, bool allowed,
                            std::string_view watcherName);
std::string BlackFiveShown(std::string_view userName);
std::string ExitAnswer(std::string_view playerName, bool agreed, std::string_view requesterName);
std::string LookCardsRequest(std::string_view chairDisplayName);
std::string ReceivedChat(std::string_view senderDisplayName, bool emphasis, std::string_view text);
std::string OwnChat(bool emphasis, std::string_view text);
std::string Call(std::string_view callerDisplayName, std::string_view calledDisplayName);

}  // namespace kelt::protocol::chat_lines
