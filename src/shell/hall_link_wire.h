#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelt::shell::hall_wire {

// Little-endian 32-bit fields of the hall link's frames.
void PutU32(std::vector<std::uint8_t>& out, std::uint32_t value);
std::uint32_t GetU32(const std::uint8_t* p);
std::int32_t GetI32(const std::uint8_t* p);

// {type, length, data}.
std::vector<std::uint8_t> MakeFrame(std::uint32_t type, std::span<const std::uint8_t> data);

// Checks a folder the link lives in: a real folder (not a link), owned by this user, no
// rights for group or others.

// Checks the socket file: a socket, owned by this user, no rights for group or others.
bool CheckSocketFile(const std::string& path, std::string& error);
// The user id of the peer of a connected Unix socket; false when the system cannot tell.
bool PeerUid(int fd, uid_t& uid);
// Fills a sockaddr_un; false when the path is too long for it.
bool FillAddress(const std::string& path, void* address, std::size_t& length);

// Writes all of `data` to a non-blocking socket, waiting at most timeoutMs in total.
bool WriteAll(int fd, const std::uint8_t* data, std::size_t size, int timeoutMs);

}  // namespace kelt::shell::hall_wire
