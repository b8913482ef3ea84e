#include "remote_rack.h"

#include "modbus_connection.h"
#include "rack_events.h"
#include "rack_table.h"
#include "refusal.h"
#include "register_map.h"
#include "system_facts.h"
#include "visible_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <modbus/modbus.h>

namespace rack_tool {

namespace {

namespace map = rack::modbus_map;
using rack::ModbusConnection;

// `why`, where given, says more than the connection's last error.
int failed(const std::string &text, const char *what, const ModbusConnection *connection,
           const std::string &why = "") {
    std::fprintf(stderr, "trelvik-rack: %s %s: %s\n", what, visibleText(text).c_str(),
                 !why.empty() ? visibleText(why).c_str()
                 : connection ? modbus_strerror(connection->lastError())
                              : rack::system::errorText(errno).c_str());
    return 1;
}

} // namespace

bool readLayout(ModbusConnection &connection, rack::Layout &layout, std::string *unreadable,
                const std::string &link) {
    for (int slot = 0; slot < rack::kSlotCount; ++slot) {
        uint16_t identity[map::kIdentityCount];
        if (!connection.read(map::blockBase(slot), map::kIdentityCount, identity)) {
            const bool none = std::none_of(layout.begin(), layout.end(),
                                           [](const auto &module) { return module.has_value(); });
            // A device that shows no module in the rack's map is no empty rack.
            if (connection.lastError() == EMBXILADD && none && !link.empty()) {
                if (unreadable)
                    *unreadable = rack::refusal::slotOutsideRack(slot, std::nullopt) +
                                  rack::refusal::notTheRackMap(link);
                return false;
            }
            if (connection.lastError() == EMBXILADD)
                break;
            return false;
        }
        layout[slot] = map::decodeIdentity(identity);
        if (std::string what = map::unreadableIdentity(identity); !what.empty()) {
            if (unreadable)
                *unreadable = rack::refusal::unreadableIdentity(slot, what);
            return false;
        }
    }
    return true;
}

namespace {

bool readFloats(ModbusConnection &connection, int slot, int table, int channels,
                std::vector<float> &values) {
    // At most 62 values to a read: a read takes 125 registers at most.
    constexpr int kPerRead = 62;
    values.resize(channels);
    for (int first = 0; first < channels; first += kPerRead) {
        int count = std::min(kPerRead, channels - first);
        uint16_t registers[2 * kPerRead];
        if (!connection.read(map::floatAddress(slot, static_cast<map::Offset>(table), first),
                             2 * count, registers))
            return false;
        for (int i = 0; i < count; ++i)
            values[first + i] = map::decodeFloat(&registers[2 * i]);
    }
    return true;
}

bool readModule(ModbusConnection &connection, int slot, const rack::ModuleType &type,
                rack::ModuleMemory &memory, LiveModule &live) {
    // The watchdog's settings and then its state, in one read.
    static_assert(map::kSafeState == map::kWatchdogEnable + map::kWatchdogCount);
    uint16_t watchdog[map::kWatchdogCount + map::kStatusCount];
    const uint16_t *status = watchdog + map::kWatchdogCount;
    std::vector<float> powerOn, safe;
    if (!connection.read(map::blockBase(slot) + map::kWatchdogEnable,
                         map::kWatchdogCount + map::kStatusCount, watchdog) ||
        !readFloats(connection, slot, map::kOutputs, type.channels, live.outputs) ||
        !readFloats(connection, slot, map::kPowerOnValues, type.channels, powerOn) ||
        !readFloats(connection, slot, map::kSafeValues, type.channels, safe))
        return false;
    memory.watchdog = {watchdog[0], watchdog[1], watchdog[2]};
    live.safeState = status[0] != 0;
    live.timeLeftSeconds = status[1] / 10.0;
    memory.channels.resize(type.channels);
    for (int channel = 0; channel < type.channels; ++channel)
        memory.channels[channel] = {powerOn[channel], safe[channel]};
    return true;
}

} // namespace

bool readModules(ModbusConnection &connection, RackReading &reading) {
    for (int slot = 0; slot < rack::kSlotCount; ++slot) {
        reading.live.modules[slot].reset();
        if (!reading.layout[slot])
            continue;
        reading.live.modules[slot].emplace();
        if (!readModule(connection, slot, *reading.layout[slot], reading.memory[slot],
                        *reading.live.modules[slot]))
            return false;
    }
    return true;
}

int showOverLink(const std::string &text, const rack::LinkSpec &link) {
    std::unique_ptr<ModbusConnection> connection = ModbusConnection::open(link);
    if (!connection)
        return failed(text, "cannot reach", nullptr);
    RackReading reading;
    std::string unreadable;
    if (!readLayout(*connection, reading.layout, &unreadable, text) ||
        !readModules(*connection, reading))
        return failed(text, "cannot read the modules over", connection.get(), unreadable);
    std::printf("Link: %s\n\n", visibleText(text).c_str());
    printRack(reading.memory, reading.layout, &reading.live);
    return 0;
}

int resetOverLink(const std::string &text, const rack::LinkSpec &link) {
    std::unique_ptr<ModbusConnection> connection = ModbusConnection::open(link);
    if (!connection)
        return failed(text, "cannot reach", nullptr);
    rack::Layout layout;
    std::string unreadable;
    if (!readLayout(*connection, layout, &unreadable, text))
        return failed(text, "cannot read the modules over", connection.get(), unreadable);
    const auto once = ModbusConnection::Repeat::Once;
    for (int slot = 0; slot < rack::kSlotCount; ++slot) {
        if (!layout[slot])
            continue;
        const uint16_t disarmed[map::kWatchdogCount] = {0, 0, 0};
        const uint16_t zero[2] = {0, 0};
        const uint16_t reset = map::kReset;
        bool done = connection->write(map::blockBase(slot) + map::kWatchdogEnable,
                                      map::kWatchdogCount, disarmed, once);
        for (int channel = 0; done && channel < layout[slot]->channels; ++channel) {
            done = connection->write(map::floatAddress(slot, map::kPowerOnValues, channel), 2, zero,
                                     once) &&
                   connection->write(map::floatAddress(slot, map::kSafeValues, channel), 2, zero,
                                     once);
        }
        // The factory state is out of the safe state too.
        done = done && connection->write(map::blockBase(slot) + map::kCommand, 1, &reset,
                                         ModbusConnection::Repeat::Never);
        if (!done)
            return failed(text, "cannot reset the modules over", connection.get());
    }
    std::string modules;
    for (int slot = 0; slot < rack::kSlotCount; ++slot) {
        if (layout[slot])
            modules += std::string(modules.empty() ? "" : ", ") + "slot " + std::to_string(slot) +
                       " (" + std::string(layout[slot]->name) + ", " +
                       std::to_string(layout[slot]->channels) + " channels)";
    }
    std::string what = "reset to factory settings: " + (modules.empty() ? "no modules" : modules) +
                       "; power-on and safe values 0, watchdogs off, no module in its safe state";
    std::printf("%s %s\n", visibleText(text).c_str(), what.c_str());
    traceEvent(text, -1, "rack " + what + " (trelvik-rack reset)");
    return 0;
}

} // namespace rack_tool
