// The bus a link reaches its modules over. Two links on one bus are never
// used at once, whatever else their texts say: two masters on one RS-485
// line garble each other's frames, and a gateway or a small device may take
// one connection at a time.
#pragma once

#include <optional>
#include <string>

namespace rack_tool {

// A serial line is its device, a symbolic link to it (/dev/serial/by-id/...)
// the same line, and COM3 the same as \\.\COM3; Modbus TCP and RTU over TCP
// are the host and port, a profile's port where the text gives none; the
// built-in rack is one bus. Nothing for a text that is no link.
std::optional<std::string> busOfLink(const std::string &linkText);

} // namespace rack_tool
