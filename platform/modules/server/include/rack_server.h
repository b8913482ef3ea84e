// The rack's side of the register map: one Modbus request, already framed
// (by serve's framing, or by a test), applied whole to the rack or refused
// whole.
// No sockets here, so that a test or a fuzz target can call it on any bytes.
#pragma once

#include "rack.h"
#include "rack_layout.h"
#include "register_map.h"
#include "served_device.h"

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace rack {

class RackServer : public ServedDevice {
public:
    RackServer(Rack &rack, const Layout &layout) : rack_(rack), layout_(layout) {}

    // The request's unit identifier and its PDU (function code, then data).
    // Returns kApplied when the request was carried out and its answer is
    // the standard one built from registers() (the values read, or an echo
    // of the write), else the Modbus exception that refuses it; a refused
    // request changes nothing.
    int answer(int unit, const uint8_t *pdu, size_t length) override;

    // The whole 16-bit register space, from which the responder builds the
    // answer to a read: a read fills the registers it asks for first.
    uint16_t *registers() override { return registers_.data(); }

    // A few words saying why the last request was refused, for the log.
    std::string_view lastRefusal() const override { return lastRefusal_; }

    void catchUp() override { rack_.catchUp(); }
    std::optional<Clock::time_point> nextExpiry() const override { return rack_.nextExpiry(); }
    int unit() const override { return modbus_map::kUnit; }
    std::string description() const override { return "the simulated rack"; }

private:
    struct Place; // where an address falls in the map

    int readRegisters(int address, int count);
    int writeRegisters(int address, const uint16_t *values, int count);
    int readRegister(const Place &place, uint16_t &value);
    int writeWatchdog(int slot, int first, const uint16_t *values, int count);
    int writeCommand(int slot, uint16_t code);
    int writeOutputs(int slot, int firstChannel, const uint16_t *values, int channels);
    int writeSetting(int slot, int channel, const uint16_t *value, int table);
    int refuse(int exception, std::string_view why);

    Rack &rack_;
    const Layout &layout_;
    RegisterSpace registers_;
    std::string_view lastRefusal_;
};

} // namespace rack
