#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kelt::shell {

// The seat secret: 128 random bits the hall issues with a user's seat ticket. The server
// knows it from the ticket, the user's client from a file the hall writes for it (mode 0600
// from its first byte) beside the platform ini, "seats/<user id>.ini", key "Secret" of
// section "SEAT" as 32 hex digits; the client uses it as the key of its cipher layer. It is
// never logged, and the hall removes the file when the user leaves.
using SeatKey = std::array<std::uint8_t, 16>;

// The file of a user's seat secret below systemDir (GetSystemDir() when empty).
std::string SeatKeyPath(std::int32_t userId, const std::string& systemDir = {});
bool ReadSeatKey(std::int32_t userId, SeatKey& key, const std::string& systemDir = {});
bool WriteSeatKey(std::int32_t userId, const SeatKey& key, const std::string& systemDir = {});
// The room's certificate fingerprint (64 hex digits, key "RoomCertificate" of the same file),
// from the lobby through the hall: the client's link to that room then runs in TLS and accepts
// only that certificate. Written after the secret; an empty pin (a room on loopback, which
// speaks plain frames) is written empty.
bool WriteRoomPin(std::int32_t userId, const std::string& pinHex,
                  const std::string& systemDir = {});
// Empty when the file names none.
std::string ReadRoomPin(std::int32_t userId, const std::string& systemDir = {});
void RemoveSeatKey(std::int32_t userId, const std::string& systemDir = {});
// 16 random bytes from the system.
bool MakeSeatKey(SeatKey& key);

// The key a client enciphers with: its seat secret when the hall issued one, else the shared
// key "ServerKey" of section "SYSTEM" of the platform ini (servers with open seating).
bool ReadConnectionKey(std::int32_t userId, SeatKey& key);

}  // namespace kelt::shell
