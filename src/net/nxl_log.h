#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace kelt::net {

inline constexpr uint32_t kNxlLogLineEnd = 0x8;     // append "\r\n"
inline constexpr uint32_t kNxlLogToFile = 0x80000;  // append to the daily file
inline constexpr uint32_t kNxlLogDefaultFlags = 0x80008;
inline constexpr const char* kNxlLogDefaultName = "NXLLog";

// Replaces the log name (null keeps it; at most 259 characters) and, when not 0, the flags.
// The client calls NxlLogInit("Game", 0xA001D) first thing.
void NxlLogInit(const char* name, uint32_t flags);
// Restores the defaults; writing after it still works.
void NxlLogExit();
// The folder of the daily file; the program's folder unless set.
void NxlLogSetDirectory(const std::string& directory);

// printf-style; the message is cut at 4095 characters. Thread-safe (one lock around
// formatting and writing).
void NxlLog(const char* format, ...) __attribute__((format(printf, 1, 2)));

// <name>YYYYMMDD.log
std::string NxlLogFileName(const std::string& name, const std::tm& date);
// "YYYY/MM/DD  hh:mm:ss  message" and, with kNxlLogLineEnd, "\r\n".
std::string NxlLogFormatLine(const std::tm& when, const std::string& message, uint32_t flags);
// Full path of today's file under the current settings.
std::string NxlLogCurrentPath();

}  // namespace kelt::net
