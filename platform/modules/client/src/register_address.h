// Registers a link computes from a profile's addresses and a channel's
// place: one past 65535 would wrap to 0 on the wire and reach a register
// the caller never named, so the connection refuses it rather than send it.
#pragma once

#include <cstdint>
#include <string>

namespace rack {

inline bool inAddressSpace(int64_t first, int64_t count) {
    return first >= 0 && count >= 0 && first + count <= 0x10000;
}

inline std::string pastAddressSpace(int64_t first, int64_t count) {
    return std::to_string(count) + " register" + (count == 1 ? "" : "s") + " from " +
           std::to_string(first) + " would lie past the last register (65535)";
}

} // namespace rack
