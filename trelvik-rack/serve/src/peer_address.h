// Socket addresses as serve's log gives them, the same on every system.
#pragma once

#include "serve_system.h"

#include <string>

namespace rack_tool {

// "127.0.0.1", "[::1]".
std::string hostText(const sockaddr_storage &address);
// "127.0.0.1:502", "[::1]:502".
std::string addressText(const sockaddr_storage &address);
// An IPv4 loopback address, also as an IPv6-mapped one, or ::1.
bool isLoopback(const sockaddr_storage &address);

} // namespace rack_tool
