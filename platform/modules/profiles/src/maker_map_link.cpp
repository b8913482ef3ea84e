#include "maker_map_link.h"

#include "rack_memory.h"
#include "raw_codec.h"
#include "refusal.h"

#include <algorithm>
#include <cstdio>

namespace rack {

namespace {

using Repeat = ModbusConnection::Repeat;

std::string hex(int value) {
    char text[8];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(value) & 0xFFFF);
    return text;
}

std::string slotWord(const Profile &profile) {
    switch (profile.slots) {
    case Profile::Slots::UnitId:
        return "Modbus address";
    case Profile::Slots::Coupler:
    case Profile::Slots::Declared:
        return "position behind the coupler";
    case Profile::Slots::RackBlocks:
        break;
    }
    return "slot";
}

std::string moduleNames(const Profile &profile) {
    std::string names;
    for (const ProfileModule &module : profile.modules)
        names += (names.empty() ? "" : ", ") + module.name;
    return names;
}

// "whole seconds", "steps of 100 ms": what the watchdog's register counts.
std::string watchdogSteps(int unitMs) {
    if (unitMs == 1000)
        return "whole seconds";
    if (unitMs == 100)
        return "tenths of a second";
    return "steps of " + std::to_string(unitMs) + " ms";
}

} // namespace

bool MakerMapLink::refuseFailed(int slot, const std::string &badValue) {
    int exception = connection_->lastException();
    if (exception != 0 &&
        std::find(profile_.safeStateExceptions.begin(), profile_.safeStateExceptions.end(),
                  exception) != profile_.safeStateExceptions.end())
        return refuse(refusal::inSafeState(slot) +
                      " (the device answers every request with "
                      "exception " +
                      std::to_string(exception) + ")");
    return ProfileLink::refuseFailed(badValue);
}

bool MakerMapLink::slotInRange(int slot) {
    if (slot >= profile_.firstSlot && slot <= profile_.lastSlot)
        return true;
    return refuse("slot " + std::to_string(slot) + refusal::words::kSlotIsNo + slotWord(profile_) +
                  " of this device (" + std::to_string(profile_.firstSlot) + " to " +
                  std::to_string(profile_.lastSlot) + ")");
}

std::optional<MakerMapLink::Place> MakerMapLink::place(int slot) {
    if (!slotInRange(slot))
        return std::nullopt;
    if (profile_.slots == Profile::Slots::UnitId)
        return Place{slot, &profile_.modules.front(), 0};
    if (profile_.slots == Profile::Slots::Declared) {
        // The coupler cannot list its modules: the profile says what sits
        // where, and the outputs of those before come first in its image.
        int offset = 0;
        for (int position = 1; position < slot; ++position)
            offset += imageWords(
                *profile_.moduleNamed(profile_.declared[static_cast<size_t>(position - 1)]));
        return Place{profile_.unit,
                     profile_.moduleNamed(profile_.declared[static_cast<size_t>(slot - 1)]),
                     offset};
    }
    if (!moduleList_) {
        std::vector<uint16_t> words(static_cast<size_t>(profile_.moduleListLength));
        if (!read(profile_.unit, profile_.moduleList, profile_.moduleListLength, words.data())) {
            refuseFailed(slot);
            return std::nullopt;
        }
        // The list ends at its first empty word.
        words.erase(std::find(words.begin() + 1, words.end(), 0), words.end());
        moduleList_ = std::move(words);
    }
    const std::vector<uint16_t> &list = *moduleList_;
    const int terminals = static_cast<int>(list.size()) - 1;
    if (slot > terminals) {
        refuse(refusal::words::kNoModuleAtPosition + std::to_string(slot) + ": the coupler lists " +
               std::to_string(terminals));
        return std::nullopt;
    }
    // Each channel's place in the output image: the analog outputs of the
    // modules before it come first. Digital terminals (bit 15 in the list)
    // take none of its analog words, and the profile's other terminals the
    // words it gives them.
    int offset = 0;
    for (int position = 1; position < slot; ++position) {
        const uint16_t code = list[static_cast<size_t>(position)];
        if (code & 0x8000)
            continue;
        if (const ProfileModule *before = profile_.moduleWithId(code)) {
            offset += imageWords(*before);
        } else if (const ProfileTerminal *other = profile_.terminalWithId(code)) {
            offset += other->outputWords;
        } else {
            refuse("position " + std::to_string(position) + " holds module " +
                   std::to_string(code) +
                   ", which this profile does not know: where the outputs of position " +
                   std::to_string(slot) + " lie cannot be told");
            return std::nullopt;
        }
    }
    const uint16_t code = list[static_cast<size_t>(slot)];
    const ProfileModule *module = profile_.moduleWithId(code);
    if (!module && profile_.terminalWithId(code)) {
        refuse("position " + std::to_string(slot) + " holds module " + std::to_string(code) +
               ", which has no analog outputs of this profile's");
        return std::nullopt;
    }
    if (!module) {
        refuse("position " + std::to_string(slot) + " holds " +
               (code & 0x8000 ? "a digital module (" + hex(code) + ")"
                              : "module " + std::to_string(code)) +
               ", not one this profile knows (" + moduleNames(profile_) + ")");
        return std::nullopt;
    }
    return Place{profile_.unit, module, offset};
}

std::optional<MakerMapLink::Channel> MakerMapLink::channel(int slot, int channel, int total) {
    std::optional<Place> found = place(slot);
    if (!found)
        return std::nullopt;
    const ProfileModule &module = *found->module;
    Channel result{found->unit, &module, found->offset, &module.ranges.front(), {}};
    result.type = {module.name, module.channels, result.range->low, result.range->high,
                   result.range->unit};
    if (total != module.channels) {
        refuse(refusal::wrongChannelCount(slot, result.type, total));
        return std::nullopt;
    }
    if (channel < 0 || channel >= total) {
        refuse(refusal::channelOutside(channel, total));
        return std::nullopt;
    }
    if (module.rangeCode) {
        uint16_t code = 0;
        if (!read(found->unit, *module.rangeCode + channel, 1, &code)) {
            refuseFailed(slot);
            return std::nullopt;
        }
        auto chosen =
            std::find_if(module.ranges.begin(), module.ranges.end(),
                         [code](const ProfileRange &range) { return range.code == code; });
        if (chosen == module.ranges.end()) {
            refuse("channel " + std::to_string(channel) + " is set to range code " + hex(code) +
                   ", which this profile does not know: its values cannot be told");
            return std::nullopt;
        }
        result.range = &*chosen;
    }
    result.type = {module.name, module.channels, result.range->low, result.range->high,
                   result.range->unit};
    sawModule(slot, result.range->unit);
    return result;
}

bool MakerMapLink::analogInUse(int slot, const Channel &channel, int c,
                               const std::optional<int> &bits, const char *what) {
    if (!bits || c >= 16)
        return true;
    uint16_t word = 0;
    if (!read(channel.unit, *bits, 1, &word))
        return refuseFailed(slot);
    if (!(word & (1u << c)))
        return true;
    return refuse("channel " + std::to_string(c) + "'s " + what + " is set to digital use (bit " +
                  std::to_string(c) + " of register " + std::to_string(*bits) +
                  "): it drives 0 or full scale while its value register reads 0");
}

bool MakerMapLink::writeRaw(int slot, const Channel &channel, int address, float value) {
    std::optional<double> raw = rawFor(*channel.module, *channel.range, value);
    if (!raw)
        return refuse(refusal::valueOutside(value, channel.type));
    uint16_t words[kMaxRawWords];
    wordsOf(*channel.module, *raw, words);
    return write(channel.unit, address, rawFormat(channel.module->raw).words, words,
                 Repeat::Once) ||
           refuseFailed(slot, refusal::valueOutside(value, channel.type));
}

bool MakerMapLink::readRaw(int slot, const Channel &channel, int address, float *value) {
    if (!value)
        return refuse(refusal::noPlaceForResult());
    uint16_t words[kMaxRawWords] = {};
    if (!read(channel.unit, address, rawFormat(channel.module->raw).words, words))
        return refuseFailed(slot);
    const double raw = rawOf(*channel.module, words);
    std::optional<float> answered = valueFor(*channel.module, *channel.range, raw);
    if (!answered)
        return refuseGarbled("raw count " + rawText(raw) + " is outside the range's " +
                             rawText(channel.range->rawLow) + " to " +
                             rawText(channel.range->rawHigh));
    *value = *answered;
    return true;
}

bool MakerMapLink::save(int slot, int unit) {
    return !profile_.save ||
           write(unit, profile_.save->address, 1, &profile_.save->value, Repeat::Once) ||
           refuseFailed(slot);
}

bool MakerMapLink::writeOutput(int slot, int channel, int total, float value) {
    std::optional<Channel> found = this->channel(slot, channel, total);
    return found && analogInUse(slot, *found, channel, found->module->digitalOutputs, "output") &&
           writeRaw(slot, *found,
                    found->module->writeAddress + found->offset +
                        valueWord(*found->module, channel),
                    value);
}

bool MakerMapLink::readOutput(int slot, int channel, int total, float *value) {
    std::optional<Channel> found = this->channel(slot, channel, total);
    if (found && !found->module->readAddress)
        return refuse(found->module->readReason);
    return found && analogInUse(slot, *found, channel, found->module->digitalOutputs, "output") &&
           readRaw(slot, *found,
                   *found->module->readAddress + found->offset + valueWord(*found->module, channel),
                   value);
}

std::optional<MakerMapLink::Channel> MakerMapLink::storedChannel(int slot, int channel, int total) {
    std::optional<Channel> found = this->channel(slot, channel, total);
    if (found && !analogInUse(slot, *found, channel, found->module->digitalDefaults,
                              "power-on and safe state"))
        return std::nullopt;
    return found;
}

bool MakerMapLink::writePowerOnValue(int slot, int channel, int total, float value) {
    if (profile_.stored.kind == ProfileStored::Kind::None)
        return refuse(profile_.stored.reason);
    std::optional<Channel> found = storedChannel(slot, channel, total);
    return found &&
           writeRaw(slot, *found, profile_.stored.powerOn + storedWord(*found->module, channel),
                    value) &&
           save(slot, found->unit);
}

bool MakerMapLink::readPowerOnValue(int slot, int channel, int total, float *value) {
    if (profile_.stored.kind == ProfileStored::Kind::None)
        return refuse(profile_.stored.reason);
    std::optional<Channel> found = storedChannel(slot, channel, total);
    return found && readRaw(slot, *found,
                            profile_.stored.powerOn + storedWord(*found->module, channel), value);
}

bool MakerMapLink::writeSafeValue(int slot, int channel, int total, float value) {
    switch (profile_.stored.kind) {
    case ProfileStored::Kind::None:
        return refuse(profile_.stored.reason);
    case ProfileStored::Kind::Separate: {
        std::optional<Channel> found = storedChannel(slot, channel, total);
        return found &&
               writeRaw(slot, *found, profile_.stored.safe + storedWord(*found->module, channel),
                        value) &&
               save(slot, found->unit);
    }
    case ProfileStored::Kind::Shared:
        break;
    }
    // One register is both: the safe value is what it holds, and writing it
    // would change the power-on value too, which was not asked for.
    std::optional<Channel> found = storedChannel(slot, channel, total);
    if (!found)
        return false;
    std::optional<double> raw = rawFor(*found->module, *found->range, value);
    if (!raw)
        return refuse(refusal::valueOutside(value, found->type));
    uint16_t words[kMaxRawWords] = {};
    if (!read(found->unit, profile_.stored.powerOn + storedWord(*found->module, channel),
              rawFormat(found->module->raw).words, words))
        return refuseFailed(slot);
    if (rawOf(*found->module, words) == *raw) {
        setNote("this module's power-on and safe values are one register, which holds " +
                refusal::number(value) + " " + found->range->unit + " already");
        return true;
    }
    return refuse("this module's power-on and safe values are one register: write the power-on "
                  "value");
}

bool MakerMapLink::readSafeValue(int slot, int channel, int total, float *value) {
    if (profile_.stored.kind == ProfileStored::Kind::None)
        return refuse(profile_.stored.reason);
    std::optional<Channel> found = storedChannel(slot, channel, total);
    int address = profile_.stored.kind == ProfileStored::Kind::Separate ? profile_.stored.safe
                                                                        : profile_.stored.powerOn;
    return found && readRaw(slot, *found, address + storedWord(*found->module, channel), value);
}

// The unit identifier that holds the slot's watchdog, -1 (refused) when
// there is none there. A device-wide watchdog is reached whatever the slot
// holds: after it has expired the device may answer nothing else.
int MakerMapLink::watchdogUnit(int slot) {
    if (!profile_.watchdog.present) {
        refuse(profile_.watchdog.reason);
        return -1;
    }
    if (profile_.watchdog.deviceWide)
        return slotInRange(slot) ? profile_.unit : -1;
    std::optional<Place> found = place(slot);
    return found ? found->unit : -1;
}

bool MakerMapLink::trigger(int slot, int unit) {
    const ProfileWatchdog &dog = profile_.watchdog;
    if (!dog.trigger) {
        // Any request restarts the count: one read of its own setting.
        uint16_t word = 0;
        return read(unit, dog.timeout, 1, &word) || refuseFailed(slot);
    }
    // Only a changed value restarts it, and 0 never starts it: after 0xFFFF
    // comes 1.
    uint16_t word = 0;
    if (!read(unit, *dog.trigger, 1, &word))
        return refuseFailed(slot);
    const uint16_t changed = word == 0xFFFF ? 1 : static_cast<uint16_t>(word + 1);
    return write(unit, *dog.trigger, 1, &changed, Repeat::Never) || refuseFailed(slot);
}

bool MakerMapLink::setWatchdogConfig(int slot, int enable, int timeout, int mode) {
    const ProfileWatchdog &dog = profile_.watchdog;
    int unit = watchdogUnit(slot);
    if (unit < 0)
        return false;
    if (!isValidWatchdogConfig({enable, timeout, mode}))
        return refuse(refusal::badWatchdogConfig(enable, timeout, mode));
    int raw = 0;
    if (enable == 1 && timeout > 0) {
        int64_t ms = int64_t{timeout} * 100;
        if (ms % dog.unitMs != 0)
            return refuse("its watchdog counts " + watchdogSteps(dog.unitMs) + ": " +
                          std::to_string(timeout) + " tenths cannot be set");
        if (ms / dog.unitMs > dog.max)
            return refuse("its watchdog reaches at most " +
                          std::to_string(int64_t{dog.max} * dog.unitMs / 100) +
                          " tenths of a second: " + std::to_string(timeout) + " cannot be set");
        raw = static_cast<int>(ms / dog.unitMs);
    }
    if (dog.stopBeforeSetting) {
        for (const ProfileWrite &stop : dog.stop) {
            if (!write(unit, stop.address, 1, &stop.value, Repeat::Never))
                return refuseFailed(slot);
        }
    }
    const uint16_t word = static_cast<uint16_t>(raw);
    if (!write(unit, dog.timeout, 1, &word, Repeat::Once)) {
        if (!dog.setReason.empty() && connection_->lastException() != 0)
            return refuse(dog.setReason);
        return refuseFailed(slot, refusal::badWatchdogConfig(enable, timeout, mode));
    }
    // A device that may answer a write of its time and keep the old one.
    if (!dog.setReason.empty()) {
        uint16_t held = 0;
        if (!read(unit, dog.timeout, 1, &held))
            return refuseFailed(slot);
        if (held != word)
            return refuse(dog.setReason);
    }
    // A watchdog that starts only at its trigger is started at once, as the
    // rack's starts counting at its setting.
    if (raw != 0 && dog.trigger && !trigger(slot, unit))
        return false;
    if (!save(slot, unit))
        return false;
    if (dog.deviceWide)
        setNote("the watchdog is the whole device's: set for every slot");
    return true;
}

bool MakerMapLink::getWatchdogConfig(int slot, int *enable, uint32_t *timeout, int *mode) {
    int unit = watchdogUnit(slot);
    if (unit < 0)
        return false;
    if (!enable || !timeout || !mode)
        return refuse(refusal::noPlaceForResult());
    uint16_t word = 0;
    if (!read(unit, profile_.watchdog.timeout, 1, &word))
        return refuseFailed(slot);
    int64_t ms = int64_t{word} * profile_.watchdog.unitMs;
    if (ms % 100 != 0)
        return refuse("the watchdog holds " + std::to_string(ms) +
                      " ms, which is no whole number of tenths of a second");
    // A timeout of 0 is "off": the module keeps no timeout while it is off.
    *enable = word != 0 ? 1 : 0;
    *timeout = static_cast<uint32_t>(ms / 100);
    *mode = 0;
    return true;
}

bool MakerMapLink::resetWatchdog(int slot) {
    const ProfileWatchdog &dog = profile_.watchdog;
    if (dog.present && dog.reset == ProfileWatchdog::Reset::Unsupported)
        return refuse(dog.resetReason);
    int unit = watchdogUnit(slot);
    if (unit < 0)
        return false;
    if (dog.reset == ProfileWatchdog::Reset::NextWrite) {
        // Nothing to clear: the request itself restarts the count.
        if (!trigger(slot, unit))
            return false;
        setNote("this module leaves its safe state by itself at the next output write");
        return true;
    }
    for (const ProfileWrite &stop : dog.stop) {
        if (!write(unit, stop.address, 1, &stop.value, Repeat::Never))
            return refuseFailed(slot);
    }
    // Without a trigger the writes themselves restarted the count.
    return !dog.trigger || trigger(slot, unit);
}

bool MakerMapLink::refreshWatchdog(int slot) {
    if (profile_.watchdog.present && !profile_.watchdog.refreshReason.empty())
        return refuse(profile_.watchdog.refreshReason);
    int unit = watchdogUnit(slot);
    return unit >= 0 && trigger(slot, unit);
}

} // namespace rack
