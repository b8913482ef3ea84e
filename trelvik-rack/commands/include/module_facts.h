// What a slot holds, learnt through the twelve calls alone: the library's
// refusals say it. A read with a channel count of 0 is refused with the
// module's true count ("the module in slot 1 has 4 channels, not 0"), or
// because the slot is empty or outside the rack; a write of NaN, which no
// module takes, is refused with the range. Nothing is changed: a value
// taken after all is put back at once.
#pragma once

#include "module_calls.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rack_tool {

struct ModuleFacts {
    // NotASlot: a number the device does not count as a slot (below its
    // first); Unknown: refused for another reason, kept in `problem`.
    enum class Slot { Module, Empty, OutsideRack, NotASlot, Unknown };
    Slot slot = Slot::Empty;
    std::string problem;
    int channels = 0;
    std::optional<float> low, high; // channel 0's range, when the module tells it
    std::string unit;
    // Each channel's range as "0 mA to 20 mA", where the channels' ranges
    // differ (a range chosen per channel); empty where they are alike.
    std::vector<std::string> channelRanges;
    WatchdogSettings watchdog;
    std::string watchdogProblem; // why its settings could not be read

    // "AO voltage", "AO current"
    std::string kind() const;
    // "-10 V to +10 V", or "unknown"
    std::string rangeText() const;
};

// The module's channel count, from one refused read; nothing, with
// `problem` said, for an empty slot or any other refusal.
std::optional<int> channelCount(ModuleLink &link, int slot, std::string &problem);

// A slot refused for a reason that says nothing of it is Unknown; nothing,
// with `problem` said, only when the module's settings cannot be read.
// `everything`: the range and the watchdog too, not only the channel count.
std::optional<ModuleFacts> learnModule(ModuleLink &link, int slot, std::string &problem,
                                       bool everything = true);

// Every slot from 0 to the last the rack has, indexed by slot. Nothing, with
// `problem`, when the first slot the device counts, or three in a row, are
// refused for another reason (a link that does not answer).
std::optional<std::vector<ModuleFacts>> learnRack(ModuleLink &link, std::string &problem);

// Every unit from `first` to `last` of a device whose slot is its unit
// identifier, indexed by unit: those absent (no answer, or a gateway's
// exception 10 or 11) as NotASlot, and the sweep goes on past them.
// Nothing, with `problem`, when the link cannot be reached or no unit
// answers.
std::optional<std::vector<ModuleFacts>> learnUnits(ModuleLink &link, int first, int last,
                                                   std::string &problem);

// What a refused read with a channel count of 0 says of the slot: its
// module's channel count, or that it is empty or outside the rack; nothing
// for any other refusal.
struct SlotInWords {
    ModuleFacts::Slot slot;
    int channels = 0;
};
std::optional<SlotInWords> slotInRefusal(std::string_view reason);
// Whether a refusal says the link or the device failed (no answer, an
// exception that says nothing more), rather than what the call asked.
bool linkFaultInRefusal(std::string_view reason);
// Whether a refusal says nobody is at the address: no answer, or a
// gateway's "path unavailable" (10) or "target failed to respond" (11).
bool absenceInRefusal(std::string_view reason);
// Whether a refused write says the module is in its safe state.
bool safeStateInRefusal(std::string_view reason);

// The range in a refusal's words ("... is outside -10 V to +10 V", "... the
// range is 0 mA to 20 mA"): low, high, unit.
struct RangeInWords {
    float low, high;
    std::string unit;
};
std::optional<RangeInWords> rangeInRefusal(std::string_view reason);
// One channel's own range, learnt as learnModule learns channel 0's (the
// refusal of NaN, the safe value first); nothing where the module says none.
std::optional<RangeInWords> channelRange(ModuleLink &link, int slot, int channel, int total);

// "-10 V to +10 V", "0 mA to 20 mA", as the library writes a range.
std::string rangeText(float low, float high, const std::string &unit);

// A number as the library writes it: the shortest text that reads back the
// same float.
std::string numberText(float value);
// A reading as typed: the shortest text that reads back the same double.
std::string numberText(double value);
// With `decimals` digits after the point: "12.000".
std::string fixedText(double value, int decimals);

} // namespace rack_tool
