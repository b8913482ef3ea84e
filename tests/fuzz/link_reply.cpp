// Any bytes as what a Modbus TCP device answers the library: one of the ten
// module operations over a socket that holds the device's replies, queued
// before the call and ended, so that no call waits. Each call returns FALSE
// with a reason, or TRUE with a value the module could hold: a channel's
// value inside the range of the module the identity reply describes, a
// watchdog setting the module would take; and never more than a few
// requests, whatever the device answers.
//
// An input is the operation and its arguments, then the replies, each a
// flags byte, its PDU's length and the PDU; the MBAP header is built for it
// (transaction numbers counted from 1, protocol 0, unit 1) unless the flags
// say to send it wrong or not at all.
#include "fuzz_check.h"

#include "rack_blocks_link.h"
#include "profile_reader.h"
#include "rack_memory.h"
#include "register_map.h"

#include <cmath>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

namespace map = rack::modbus_map;

enum Flags : uint8_t { kRaw = 1, kWrongTransaction = 2, kWrongProtocol = 4, kWrongUnit = 8 };

std::vector<uint8_t> Replies(fuzz::Bytes &in) {
    std::vector<uint8_t> stream;
    for (uint16_t transaction = 1; in.RestSize() >= 2; ++transaction) {
        const uint8_t flags = in.Take<uint8_t>();
        // Taken before the rest is measured: the two as arguments of one call
        // would be evaluated in an order the language leaves open.
        const size_t asked = in.Take<uint8_t>();
        const size_t length = std::min(asked, in.RestSize());
        if (!(flags & kRaw)) {
            const uint16_t id = flags & kWrongTransaction ? transaction + 1 : transaction;
            const uint16_t protocol = flags & kWrongProtocol ? 1 : 0;
            const uint16_t bytes = static_cast<uint16_t>(length + 1);
            const uint8_t header[] = {uint8_t(id >> 8),
                                      uint8_t(id),
                                      uint8_t(protocol >> 8),
                                      uint8_t(protocol),
                                      uint8_t(bytes >> 8),
                                      uint8_t(bytes),
                                      uint8_t(flags & kWrongUnit ? 2 : map::kUnit)};
            stream.insert(stream.end(), header, header + sizeof header);
        }
        stream.insert(stream.end(), in.Rest(), in.Rest() + length);
        in.Skip(length);
    }
    return stream;
}

// The module the first reply describes, read from the stream as a device's
// answer to the identity read: header, function 3, 12 bytes, 6 registers.
std::optional<rack::ModuleType> FirstIdentity(const std::vector<uint8_t> &stream) {
    if (stream.size() < 7 + 2 + 2 * map::kIdentityCount)
        return std::nullopt;
    uint16_t registers[map::kIdentityCount];
    for (int i = 0; i < map::kIdentityCount; ++i)
        registers[i] = static_cast<uint16_t>(stream[9 + 2 * i] << 8 | stream[10 + 2 * i]);
    return map::decodeIdentity(registers);
}

// How many requests the link sent: the MBAP frames waiting on the device's
// side of the socket.
int RequestsSent(int device) {
    std::vector<uint8_t> sent;
    uint8_t buffer[4096];
    for (ssize_t got; (got = recv(device, buffer, sizeof buffer, MSG_DONTWAIT)) > 0;)
        sent.insert(sent.end(), buffer, buffer + got);
    int requests = 0;
    for (size_t at = 0; at + 6 <= sent.size(); ++requests)
        at += 6 + (sent[at + 4] << 8 | sent[at + 5]);
    return requests;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Bytes in(data, size);
    const int operation = in.Take<uint8_t>() % 10;
    const int slot = in.Take<uint8_t>() % 68 - 1;
    const int channel = in.Take<uint8_t>() % 10 - 1;
    const int total = in.Take<uint8_t>() % 10;
    const float value = in.Take<float>();
    const std::vector<uint8_t> stream = Replies(in);

    int sockets[2];
    FUZZ_CHECK(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) == 0);
    FUZZ_CHECK(write(sockets[1], stream.data(), stream.size()) == ssize_t(stream.size()));
    shutdown(sockets[1], SHUT_WR);
    std::unique_ptr<rack::ModbusConnection> connection =
        rack::ModbusConnection::overSocket(sockets[0], 1000);
    FUZZ_CHECK(connection != nullptr);
    rack::RackBlocksLink link(*rack::builtinProfile("trelvik"), std::move(connection));
    link.setName("tcp:fuzz");

    bool ok = false;
    float read = 0.0f;
    int enable = 0, mode = 0;
    uint32_t timeout = 0;
    switch (operation) {
    case 0:
        ok = link.readOutput(slot, channel, total, &read);
        break;
    case 1:
        ok = link.readPowerOnValue(slot, channel, total, &read);
        break;
    case 2:
        ok = link.readSafeValue(slot, channel, total, &read);
        break;
    case 3:
        ok = link.getWatchdogConfig(slot, &enable, &timeout, &mode);
        break;
    case 4:
        ok = link.writeOutput(slot, channel, total, value);
        break;
    case 5:
        ok = link.writePowerOnValue(slot, channel, total, value);
        break;
    case 6:
        ok = link.writeSafeValue(slot, channel, total, value);
        break;
    case 7:
        ok = link.setWatchdogConfig(slot, channel, total * 7, 0);
        break;
    case 8:
        ok = link.resetWatchdog(slot);
        break;
    case 9:
        ok = link.refreshWatchdog(slot);
        break;
    }
    // The identity, the operation, one repeat of a write, one identity read
    // to name a refusal: never a loop, whatever the device answers.
    FUZZ_CHECK(RequestsSent(sockets[1]) <= 4);
    close(sockets[1]);

    if (!ok) {
        FUZZ_CHECK(!link.refusal().empty());
        return 0;
    }
    if (operation <= 2) {
        const std::optional<rack::ModuleType> module = FirstIdentity(stream);
        FUZZ_CHECK(module && module->channels == total && channel >= 0 && channel < total);
        FUZZ_CHECK(module->accepts(read));
    } else if (operation == 3) {
        FUZZ_CHECK(timeout <= 0xFFFF);
        FUZZ_CHECK(rack::isValidWatchdogConfig({enable, int(timeout), mode}));
    }
    return 0;
}
