// The Modbus frames of the call being traced: each request and answer, its
// bytes in hex with the time it went or came ("2026-12-24 10:42:07.123 >
// 01 03 00 00 00 06 c5 c8"; ">" sent, "<" received). Whatever makes Modbus
// transactions records them here; CallTrace starts each call with none and
// puts those recorded meanwhile into its entry. Kept per thread, since a
// call and its transactions run on one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace rack {

// A call holds this many frames at most (a request and its answer are
// two), so that a trace line stays far below what a reader takes; the
// frames past them are counted.
inline constexpr size_t kMaxFramesPerCall = 32;

void recordFrame(bool sent, const std::vector<uint8_t> &bytes,
                 std::chrono::system_clock::time_point at);
// The frames recorded since the last take, and forgets them; the last item
// says how many more there were beyond kMaxFramesPerCall.
std::vector<std::string> takeRecordedFrames();

} // namespace rack
