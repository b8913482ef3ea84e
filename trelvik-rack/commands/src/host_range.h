// The hosts of an IPv4 range that discover sweeps: tcp:A.B.C.D/N[:PORT].
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rack_tool {

struct HostRange {
    uint32_t first = 0, last = 0; // the hosts, without the network's and the broadcast address
    int port = 502;
};

// Nothing for a text that is no range (problem left empty), or, with
// `problem` said, for a range that is malformed or wider than /16.
std::optional<HostRange> hostRange(std::string_view text, std::string &problem);

// "127.0.0.3"
std::string dotted(uint32_t address);

} // namespace rack_tool
