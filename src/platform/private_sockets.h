#pragma once

#include <string>

#include "platform/status.h"

namespace kelt::platform {

// The folder of the programs' local sockets (the hall link, the server's admin channel):
// $XDG_RUNTIME_DIR/kelt, else /tmp/kelt-<uid> (no trailing '/').
std::string PrivateSocketDir();
// Creates that folder (mode 0700) when missing and checks it. False with a reason otherwise.
bool PreparePrivateSocketDir(std::string& dir, std::string& error);
// A real folder of this user's, no symbolic link, no rights for group or others.
bool CheckPrivateFolder(const std::string& dir, std::string& error);

// The game server's admin socket for the server on the given port, in the prepared folder;
// empty when there is none. The server listens there; kelt-admin and kelt-local ask there.
std::string AdminSocketPath(int port);

// Sends one line to a Unix-domain stream socket and reads the one-line answer (without its
// line break), within timeoutMs; a failure with the reason when the socket cannot be reached
// or says nothing.
Result<std::string> AskLocalSocket(const std::string& path, const std::string& line,
                                   int timeoutMs = 5000);

}  // namespace kelt::platform
