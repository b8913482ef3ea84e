// Sending and waiting on a connected TCP socket, the same on every system,
// for the exchanges that carry Modbus over one.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace rack {

// Sends every byte; false when the connection broke.
bool sendAll(intptr_t socket, const uint8_t *data, size_t size);

// Waits until the socket is readable or the time is up; false at the time
// (a deadline past already asks without waiting).
// An error or a hang-up counts as readable: the receive that follows tells.
bool readable(intptr_t socket, std::chrono::steady_clock::time_point deadline);

// What one receive gives: the bytes' count, 0 when the peer closed, below
// 0 on an error (an interrupted receive is tried again).
long receiveSome(intptr_t socket, uint8_t *bytes, size_t size);

} // namespace rack
