// Any bytes as the rack's memory file: parseMemory takes only a whole memory
// text for the rack, and what it takes, formatted and parsed again, is the
// same memory, bit for bit.
#include "fuzz_check.h"

#include "rack_memory.h"

namespace {

bool SameBits(float a, float b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool SameMemory(const rack::RackMemory &a, const rack::RackMemory &b) {
    for (int slot = 0; slot < rack::kSlotCount; ++slot) {
        if (!(a[slot].watchdog == b[slot].watchdog) ||
            a[slot].channels.size() != b[slot].channels.size())
            return false;
        for (size_t channel = 0; channel < a[slot].channels.size(); ++channel) {
            const rack::ChannelMemory &x = a[slot].channels[channel],
                                      &y = b[slot].channels[channel];
            if (!SameBits(x.powerOn, y.powerOn) || !SameBits(x.safe, y.safe))
                return false;
        }
    }
    return a == b;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const rack::Layout &layout = rack::defaultLayout();
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    std::optional<rack::RackMemory> memory = rack::parseMemory(text, layout);
    if (!memory)
        return 0;
    for (int slot = 0; slot < rack::kSlotCount; ++slot) {
        const rack::ModuleMemory &module = (*memory)[slot];
        FUZZ_CHECK(module.channels.size() == size_t(layout[slot] ? layout[slot]->channels : 0));
        // A disarmed watchdog loads with whatever timeout older files held.
        const rack::WatchdogConfig &watchdog = module.watchdog;
        FUZZ_CHECK(rack::isValidWatchdogConfig(watchdog) ||
                   (watchdog.enable == 0 && watchdog.mode == 0));
        for (const rack::ChannelMemory &channel : module.channels)
            FUZZ_CHECK(layout[slot]->accepts(channel.powerOn) &&
                       layout[slot]->accepts(channel.safe));
    }
    std::optional<rack::RackMemory> again =
        rack::parseMemory(rack::formatMemory(*memory, layout), layout);
    FUZZ_CHECK(again && SameMemory(*again, *memory));
    return 0;
}
