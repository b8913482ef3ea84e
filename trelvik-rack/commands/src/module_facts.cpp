#include "module_facts.h"

#include "refusal.h"
#include "tool_arguments.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace rack_tool {

namespace words = rack::refusal::words;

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
    if (reason.find(words::kOutsideTheRack) != std::string_view::npos ||
        reason.starts_with(words::kNoModuleAtPosition))
        return SlotInWords{ModuleFacts::Slot::OutsideRack};
    // "slot 0 is no Modbus address of this device (1 to 247)"
    if (std::optional<long long> slot = numberAfter(reason, "slot ", words::kSlotIsNo)) {
        std::optional<long long> first = numberAfter(reason, " (", words::kTo);
        return SlotInWords{first && *slot < *first ? ModuleFacts::Slot::NotASlot
                                                   : ModuleFacts::Slot::OutsideRack};
    }
    if (reason.find(words::kIsEmpty) != std::string_view::npos)
        return SlotInWords{ModuleFacts::Slot::Empty};
    std::optional<long long> channels = numberAfter(reason, words::kHas, words::kChannels);
    if (!channels || *channels < 1 || *channels > 4096)
        return std::nullopt;
    return SlotInWords{ModuleFacts::Slot::Module, static_cast<int>(*channels)};
}

bool linkFaultInRefusal(std::string_view reason) {
    return reason.find(words::kAnsweredWithException) != std::string_view::npos ||
           reason.starts_with(words::kNoAnswerFrom) || reason.starts_with(words::kConnectionTo) ||
           reason.starts_with(words::kNoUsableAnswerFrom);
}

bool absenceInRefusal(std::string_view reason) {
    return reason.find(" answered with Modbus exception 10") != std::string_view::npos ||
           reason.find(" answered with Modbus exception 11") != std::string_view::npos ||
           reason.rfind("no answer from ", 0) == 0;
}

bool safeStateInRefusal(std::string_view reason) {
    return reason.find(words::kInItsSafeState) != std::string_view::npos;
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

std::string fixedText(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::optional<RangeInWords> rangeInRefusal(std::string_view reason) {
    for (std::string_view marker : {words::kIsOutside, words::kTheRangeIs}) {
        size_t at = reason.rfind(marker);
        if (at == std::string_view::npos)
            continue;
        std::string_view range = reason.substr(at + marker.size());
        size_t to = range.find(words::kTo);
        if (to == std::string_view::npos)
            continue;
        auto low = valueWithUnit(range.substr(0, to));
        auto high = valueWithUnit(range.substr(to + std::string_view(words::kTo).size()));
        if (low && high && low->second == high->second && low->first <= high->first)
            return RangeInWords{low->first, high->first, low->second};
    }
    return std::nullopt;
}

std::string ModuleFacts::kind() const {
    const bool mixed =
        std::any_of(channelRanges.begin(), channelRanges.end(),
                    [&](const std::string &range) { return !range.ends_with(" " + unit); });
    if (mixed)
        return "AO";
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
    if (!channelRanges.empty())
        return "per channel";
    if (!low || !high)
        return "unknown";
    return rack_tool::rangeText(*low, *high, unit);
}

std::optional<int> channelCount(ModuleLink &link, int slot, std::string &problem) {
    std::optional<ModuleFacts> facts = learnModule(link, slot, problem, false);
    // The library's own words for why there is no module.
    if (facts && facts->slot != ModuleFacts::Slot::Module)
        problem = facts->problem;
    if (!facts || facts->slot != ModuleFacts::Slot::Module)
        return std::nullopt;
    return facts->channels;
}

namespace {

using Read = CallResult (ModuleLink::*)(int, int, int, float &);
using Write = CallResult (ModuleLink::*)(int, int, int, float);

// A channel's range, from the refusal of NaN; a value the write took is put
// back at once.
CallResult probeRange(ModuleLink &link, Read read, Write write, int slot, int channel, int total,
                      std::optional<RangeInWords> &range) {
    float before = 0;
    CallResult got = (link.*read)(slot, channel, total, before);
    if (!got)
        return got;
    CallResult refused = (link.*write)(slot, channel, total, std::nanf(""));
    if (refused.ok)
        (link.*write)(slot, channel, total, before);
    else
        range = rangeInRefusal(refused.reason);
    return got;
}

} // namespace

std::optional<RangeInWords> channelRange(ModuleLink &link, int slot, int channel, int total) {
    std::optional<RangeInWords> range;
    probeRange(link, &ModuleLink::readSafe, &ModuleLink::writeSafe, slot, channel, total, range);
    if (!range)
        probeRange(link, &ModuleLink::readOutput, &ModuleLink::writeOutput, slot, channel, total,
                   range);
    return range;
}

std::optional<ModuleFacts> learnModule(ModuleLink &link, int slot, std::string &problem,
                                       bool everything) {
    ModuleLink::Probing probing(link, "probe: what slot " + std::to_string(slot) + " holds");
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
        facts.problem = size.reason;
        return facts;
    }
    facts.channels = words->channels;
    facts.slot = ModuleFacts::Slot::Module;
    if (!everything)
        return facts;
    // The safe value first: taken by mistake, it harms nothing until a
    // watchdog expires, and it is put back at once.
    auto probe = [&](auto read, auto write, int channel, std::optional<RangeInWords> &range) {
        return probeRange(link, read, write, slot, channel, facts.channels, range);
    };
    std::optional<RangeInWords> range;
    bool bySafe = true;
    CallResult safe = probe(&ModuleLink::readSafe, &ModuleLink::writeSafe, 0, range);
    // Nobody at that address: asking again would only wait again.
    if (!safe && absenceInRefusal(safe.reason)) {
        facts.slot = ModuleFacts::Slot::Unknown;
        facts.problem = safe.reason;
        return facts;
    }
    if (!range) {
        bySafe = false;
        // A module whose output cannot even be read is not there to be
        // asked: a unit identifier with no device behind it.
        CallResult read = probe(&ModuleLink::readOutput, &ModuleLink::writeOutput, 0, range);
        if (!read && linkFaultInRefusal(read.reason)) {
            facts.slot = ModuleFacts::Slot::Unknown;
            facts.problem = read.reason;
            return facts;
        }
    }
    if (range) {
        facts.low = range->low;
        facts.high = range->high;
        facts.unit = range->unit;
        // The other channels' ranges, the same way; said only where they differ.
        std::vector<std::string> ranges{rangeText(range->low, range->high, range->unit)};
        bool differ = false;
        for (int channel = 1; channel < facts.channels; ++channel) {
            std::optional<RangeInWords> own;
            if (bySafe)
                probe(&ModuleLink::readSafe, &ModuleLink::writeSafe, channel, own);
            else
                probe(&ModuleLink::readOutput, &ModuleLink::writeOutput, channel, own);
            ranges.push_back(own ? rangeText(own->low, own->high, own->unit) : "unknown");
            differ = differ || ranges.back() != ranges.front();
        }
        if (differ)
            facts.channelRanges = std::move(ranges);
    }
    if (CallResult watchdog = link.getWatchdog(slot, facts.watchdog); !watchdog)
        facts.watchdogProblem = watchdog.reason;
    return facts;
}

std::optional<std::vector<ModuleFacts>> learnRack(ModuleLink &link, std::string &problem) {
    // A bound for a rack that never says a slot is outside it.
    constexpr int kMostSlots = 256;
    // Refusals in a row that say nothing of their slot: the link is at fault.
    constexpr int kMostUnknown = 3;
    std::vector<ModuleFacts> rack;
    int unknown = 0;
    bool counted = false; // a slot the device counts was seen
    for (int slot = 0; slot < kMostSlots; ++slot) {
        std::optional<ModuleFacts> facts = learnModule(link, slot, problem);
        if (!facts)
            return std::nullopt;
        // A device that shows no module in the rack's map is no empty rack.
        if (facts->slot == ModuleFacts::Slot::OutsideRack &&
            facts->problem.find(words::kNameItsProfile) != std::string::npos) {
            problem = facts->problem;
            return std::nullopt;
        }
        if (facts->slot == ModuleFacts::Slot::OutsideRack)
            break;
        unknown = facts->slot == ModuleFacts::Slot::Unknown ? unknown + 1 : 0;
        if (unknown > 0 && (!counted || unknown == kMostUnknown)) {
            problem = facts->problem;
            if (counted)
                break;
            return std::nullopt;
        }
        counted = counted || facts->slot != ModuleFacts::Slot::NotASlot;
        rack.push_back(std::move(*facts));
    }
    // Trailing slots that answered nothing are no part of the rack found.
    while (!rack.empty() && rack.back().slot == ModuleFacts::Slot::Unknown)
        rack.pop_back();
    return rack;
}

std::optional<std::vector<ModuleFacts>> learnUnits(ModuleLink &link, int first, int last,
                                                   std::string &problem) {
    std::vector<ModuleFacts> units(static_cast<size_t>(last) + 1);
    bool anyone = false;
    for (int unit = first; unit <= last; ++unit) {
        ModuleFacts &facts = units[static_cast<size_t>(unit)];
        std::optional<ModuleFacts> learnt = learnModule(link, unit, problem);
        if (!learnt && !absenceInRefusal(problem))
            return std::nullopt;
        if (!learnt ||
            (learnt->slot == ModuleFacts::Slot::Unknown && absenceInRefusal(learnt->problem))) {
            facts.slot = ModuleFacts::Slot::NotASlot;
            continue;
        }
        // A unit that cannot be reached at all says so at once: the link,
        // not the unit, is at fault.
        if (!anyone && learnt->slot == ModuleFacts::Slot::Unknown &&
            linkFaultInRefusal(learnt->problem) &&
            learnt->problem.find(" answered with Modbus exception ") == std::string::npos) {
            problem = learnt->problem;
            return std::nullopt;
        }
        anyone = true;
        facts = std::move(*learnt);
    }
    for (int unit = 0; unit < first; ++unit)
        units[static_cast<size_t>(unit)].slot = ModuleFacts::Slot::NotASlot;
    if (!anyone) {
        problem =
            "no unit from " + std::to_string(first) + " to " + std::to_string(last) + " answered";
        return std::nullopt;
    }
    return units;
}

} // namespace rack_tool
