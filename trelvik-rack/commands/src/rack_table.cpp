#include "rack_table.h"

#include <cstdio>
#include <string>

namespace rack_tool {

namespace {

std::string rangeText(const rack::ModuleType &type) {
    char text[64];
    std::snprintf(text, sizeof text, "%s%g to %s%g %.*s", type.low > 0 ? "+" : "",
                  static_cast<double>(type.low), type.high > 0 && type.low < 0 ? "+" : "",
                  static_cast<double>(type.high), static_cast<int>(type.unit.size()),
                  type.unit.data());
    return text;
}

} // namespace

void printRack(const rack::RackMemory &memory, const rack::Layout &layout, const LiveState *live) {
    std::printf("%-5s %-11s %-9s %-14s %s%s\n", "Slot", "Module", "Channels", "Range",
                "Watchdog: enable, timeout (0.1 s), mode", live ? "   State        Time left" : "");
    for (int slot = 0; slot < rack::kSlotCount; ++slot) {
        if (!layout[slot]) {
            std::printf("%-5d (empty)\n", slot);
            continue;
        }
        const rack::ModuleType &type = *layout[slot];
        const rack::WatchdogConfig &watchdog = memory[slot].watchdog;
        std::string settings = std::to_string(watchdog.enable) + ", " +
                               std::to_string(static_cast<unsigned>(watchdog.timeout)) + ", " +
                               std::to_string(watchdog.mode);
        std::printf(
            "%-5d %-11.*s %-9d %-14s %s", slot, static_cast<int>(type.name.size()),
            type.name.data(), type.channels, rangeText(type).c_str(),
            live ? (settings + std::string(42 - std::min<size_t>(settings.size(), 41), ' ')).c_str()
                 : settings.c_str());
        if (!live && memory[slot].safeState)
            std::printf(" (in safe state until reset)");
        if (live && live->modules[slot]) {
            const LiveModule &module = *live->modules[slot];
            std::printf("%-12s ", module.safeState ? "safe state" : "running");
            if (module.timeLeftSeconds > 0)
                std::printf("%.1f s", module.timeLeftSeconds);
            else
                std::printf("-");
        }
        std::printf("\n");
    }
    std::printf("\n%-5s %-8s %10s %10s%s\n", "Slot", "Channel", "Power-on", "Safe",
                live ? "     Output" : "");
    for (int slot = 0; slot < rack::kSlotCount; ++slot) {
        for (size_t channel = 0; channel < memory[slot].channels.size(); ++channel) {
            const rack::ChannelMemory &values = memory[slot].channels[channel];
            std::printf("%-5d %-8zu %10.4f %10.4f", slot, channel,
                        static_cast<double>(values.powerOn), static_cast<double>(values.safe));
            if (live && live->modules[slot] && channel < live->modules[slot]->outputs.size())
                std::printf(" %10.4f", static_cast<double>(live->modules[slot]->outputs[channel]));
            std::printf("\n");
        }
    }
}

} // namespace rack_tool
