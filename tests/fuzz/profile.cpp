// Any bytes as a module profile file: readProfile takes it whole or refuses
// it with at least one fault, each with its place; a profile it takes holds
// only what the link can use (modules with channels and ranges whose ends
// map to raw counts and back inside the range; rack-blocks whose registers
// all lie inside their block and the address space).
#include "fuzz_check.h"

#include "raw_codec.h"
#include "profile_reader.h"
#include "register_map.h"

#include <utility>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    rack::ProfileReading reading = rack::readProfile(text, "fuzz.toml");
    FUZZ_CHECK(reading.profile.has_value() == reading.errors.empty());
    for (const rack::ProfileError &error : reading.errors) {
        FUZZ_CHECK(error.line >= 0 && error.column >= 0 && !error.what.empty());
        FUZZ_CHECK(error.text().rfind("fuzz.toml", 0) == 0);
    }
    if (!reading.profile)
        return 0;
    const rack::Profile &profile = *reading.profile;
    FUZZ_CHECK(rack::isProfileName(profile.name) && !profile.manuals.empty());
    FUZZ_CHECK(profile.firstSlot <= profile.lastSlot);
    if (profile.slots == rack::Profile::Slots::RackBlocks) {
        // Every register of every block inside the 16-bit address space.
        namespace map = rack::modbus_map;
        const rack::ProfileBlocks &blocks = profile.blocks;
        FUZZ_CHECK(blocks.stride >= 1 && profile.firstSlot >= 0 &&
                   (int64_t{profile.lastSlot} + 1) * blocks.stride <= 0x10000);
        const std::pair<int, int> regions[] = {
            {blocks.identity, map::kIdentityCount},  {blocks.outputs, 2 * map::kMaxChannels},
            {blocks.powerOn, 2 * map::kMaxChannels}, {blocks.safe, 2 * map::kMaxChannels},
            {blocks.watchdog, map::kWatchdogCount},  {blocks.command, 1}};
        for (auto [at, width] : regions)
            FUZZ_CHECK(at >= 0 && at + width <= blocks.stride);
        FUZZ_CHECK(blocks.refresh != blocks.reset);
        return 0;
    }
    FUZZ_CHECK(!profile.modules.empty());
    for (const rack::ProfileModule &module : profile.modules) {
        FUZZ_CHECK(module.channels >= 1 && module.channels <= 125 && !module.ranges.empty());
        FUZZ_CHECK(module.step >= 1);
        for (const rack::ProfileRange &range : module.ranges) {
            FUZZ_CHECK(range.low < range.high && range.rawLow != range.rawHigh);
            FUZZ_CHECK(range.unit == "V" || range.unit == "mA");
            for (float end : {range.low, range.high}) {
                std::optional<double> raw = rack::rawFor(module, range, end);
                FUZZ_CHECK(raw);
                std::optional<float> back = rack::valueFor(module, range, *raw);
                FUZZ_CHECK(back && *back >= range.low && *back <= range.high);
            }
        }
    }
    return 0;
}
