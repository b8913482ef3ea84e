// The simulated rack as a served device: its own register map
// (rack_server.h) over a rack that keeps its memory in the state file.
#pragma once

#include "rack.h"
#include "rack_server.h"
#include "served_device.h"

namespace rack {

class ServedRackDevice final : public ServedDevice {
public:
    ServedRackDevice(const Layout &layout, StateFile stateFile, Rack::Now now)
        : rack_(layout, std::move(stateFile), std::move(now)), server_(rack_, layout) {}

    int answer(int unit, const uint8_t *pdu, size_t length) override {
        return server_.answer(unit, pdu, length);
    }
    uint16_t *registers() override { return server_.registers(); }
    std::string_view lastRefusal() const override { return server_.lastRefusal(); }
    void catchUp() override { rack_.catchUp(); }
    std::optional<Clock::time_point> nextExpiry() const override { return rack_.nextExpiry(); }
    int serialUnit() const override { return modbus_map::kUnit; }
    std::string description() const override { return "the simulated rack"; }

private:
    Rack rack_;
    RackServer server_;
};

} // namespace rack
