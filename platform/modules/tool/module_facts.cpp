#include "module_facts.h"

#include "tool_arguments.h"

#include <charconv>
#include <cmath>

namespace rack_tool {

namespace {

// The text after `marker` up to `end`, read as a whole number.
std::optional<long long> numberAfter(std::string_view text, std::string_view marker,
                                     std::string_view end) {
    size_t at = text.find(marker);
    if (at == std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(at + marker.size());
    return wholeInteger(text.substr(0, text.find(end)));
}

// "-10 V" or "+10 V"
std::optional<std::pair<float, std::string>> valueWithUnit(std::string_view text) {
    size_t space = text.find(' ');
    if (space == std::string_view::npos)
        return std::nullopt;
    std::optional<float> value = wholeFloat(text.substr(0, space));
    if (!value)
        return std::nullopt;
    return std::make_pair(*value, std::string(text.substr(space + 1)));
}

} // namespace

std::optional<SlotInWords> slotInRefusal(std::string_view reason) {
    if (reason.find(" is outside the rack") != std::string_view::npos)
        return SlotInWords{ModuleFacts::Slot::OutsideRack};
    if (reason.find(" is empty") != std::string_view::npos)
        return SlotInWords{ModuleFacts::Slot::Empty};
    std::optional<long long> channels = numberAfter(reason, " has ", " channels");
    if (!channels || *channels < 1 || *channels > 4096)
        return std::nullopt;
    return SlotInWords{ModuleFacts::Slot::Module, static_cast<int>(*channels)};
}

bool safeStateInRefusal(std::string_view reason) {
    return reason.find("is in its safe state") != std::string_view::npos;
}

std::string numberText(float value) {
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, error == std::errc{} ? end : buffer);
}

std::string numberText(double value) {
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, error == std::errc{} ? end : buffer);
}

std::optional<RangeInWords> rangeInRefusal(std::string_view reason) {
    for (std::string_view marker : {" is outside ", "the range is "}) {
        size_t at = reason.rfind(marker);
        if (at == std::string_view::npos)
            continue;
        std::string_view range = reason.substr(at + marker.size());
        size_t to = range.find(" to ");
        if (to == std::string_view::npos)
            continue;
        auto low = valueWithUnit(range.substr(0, to));
        auto high = valueWithUnit(range.substr(to + 4));
        if (low && high && low->second == high->second && low->first <= high->first)
            return RangeInWords{low->first, high->first, low->second};
    }
    return std::nullopt;
}

std::string ModuleFacts::kind() const {
    if (unit == "V")
        return "AO voltage";
    if (unit == "mA")
        return "AO current";
    return unit.empty() ? "AO" : "AO " + unit;
}

std::string rangeText(float low, float high, const std::string &unit) {
    // A range that reaches below zero shows its upper end signed too.
    bool sign = low < 0;
    auto end = [&](float value) {
        return (sign && value > 0 ? "+" : "") + numberText(value) + " " + unit;
    };
    return end(low) + " to " + end(high);
}

std::string ModuleFacts::rangeText() const {
    if (!low || !high)
        return "unknown";
    return rack_tool::rangeText(*low, *high, unit);
}

std::optional<int> channelCount(ModuleLink &link, int slot, std::string &problem) {
    std::optional<ModuleFacts> facts = learnModule(link, slot, problem, false);
    if (facts && facts->slot != ModuleFacts::Slot::Module)
        problem = facts->slot == ModuleFacts::Slot::Empty
                      ? "slot " + std::to_string(slot) + " is empty"
                      : "slot " + std::to_string(slot) + " is outside the rack";
    if (!facts || facts->slot != ModuleFacts::Slot::Module)
        return std::nullopt;
    return facts->channels;
}

std::optional<ModuleFacts> learnModule(ModuleLink &link, int slot, std::string &problem,
                                       bool everything) {
    ModuleFacts facts;
    float value = 0;
    CallResult size = link.readOutput(slot, 0, 0, value);
    std::optional<SlotInWords> words = size.ok ? std::nullopt : slotInRefusal(size.reason);
    if (!words) {
        problem =
            size.ok ? "slot " + std::to_string(slot) + " took a channel count of 0" : size.reason;
        return std::nullopt;
    }
    if (words->slot != ModuleFacts::Slot::Module) {
        facts.slot = words->slot;
        return facts;
    }
    facts.channels = words->channels;
    facts.slot = ModuleFacts::Slot::Module;
    if (!everything)
        return facts;
    const float nan = std::nanf("");
    // The safe value first: taken by mistake, it harms nothing until a
    // watchdog expires, and it is put back at once.
    float safe = 0, output = 0;
    if (link.readSafe(slot, 0, facts.channels, safe)) {
        CallResult probe = link.writeSafe(slot, 0, facts.channels, nan);
        if (probe.ok)
            link.writeSafe(slot, 0, facts.channels, safe);
        else if (auto range = rangeInRefusal(probe.reason)) {
            facts.low = range->low;
            facts.high = range->high;
            facts.unit = range->unit;
        }
    }
    if (!facts.low && link.readOutput(slot, 0, facts.channels, output)) {
        CallResult probe = link.writeOutput(slot, 0, facts.channels, nan);
        if (probe.ok)
            link.writeOutput(slot, 0, facts.channels, output);
        else if (auto range = rangeInRefusal(probe.reason)) {
            facts.low = range->low;
            facts.high = range->high;
            facts.unit = range->unit;
        }
    }
    if (CallResult watchdog = link.getWatchdog(slot, facts.watchdog); !watchdog)
        facts.watchdogProblem = watchdog.reason;
    return facts;
}

std::optional<std::vector<ModuleFacts>> learnRack(ModuleLink &link, std::string &problem) {
    // A bound for a rack that never says a slot is outside it.
    constexpr int kMostSlots = 256;
    std::vector<ModuleFacts> rack;
    for (int slot = 0; slot < kMostSlots; ++slot) {
        std::optional<ModuleFacts> facts = learnModule(link, slot, problem);
        if (!facts)
            return std::nullopt;
        if (facts->slot == ModuleFacts::Slot::OutsideRack)
            break;
        rack.push_back(std::move(*facts));
    }
    return rack;
}

} // namespace rack_tool
