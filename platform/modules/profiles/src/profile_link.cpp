#include "profile_link.h"

#include "rack_memory.h"
#include "refusal.h"
#include "register_map.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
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

void applyProfileDefaults(const Profile &profile, LinkSpec &linkSpec) {
    if (!linkSpec.portGiven)
        linkSpec.port = profile.port;
    if (linkSpec.serialFieldsGiven < 1)
        linkSpec.baud = profile.baud;
    if (linkSpec.serialFieldsGiven < 2)
        linkSpec.parity = profile.parity;
    if (linkSpec.serialFieldsGiven < 3)
        linkSpec.dataBits = profile.dataBits;
    if (linkSpec.serialFieldsGiven < 4)
        linkSpec.stopBits = profile.stopBits;
}

int rawOf(const ProfileModule &module, uint16_t word) {
    return module.signedRaw ? static_cast<int16_t>(word) : word;
}

std::optional<int> rawFor(const ProfileModule &module, const ProfileRange &range, float value) {
    if (!(value >= range.low && value <= range.high))
        return std::nullopt;
    double exact = range.rawLow + (double{value} - range.low) / (double{range.high} - range.low) *
                                      (range.rawHigh - range.rawLow);
    const int lowest = std::min(range.rawLow, range.rawHigh);
    const int highest = std::max(range.rawLow, range.rawHigh);
    int raw = static_cast<int>(std::lround(exact / module.step)) * module.step;
    // An end that is no whole step (0x7FFF in steps of 8) is reached by the
    // step inside it.
    while (raw > highest)
        raw -= module.step;
    while (raw < lowest)
        raw += module.step;
    return raw;
}

std::optional<float> valueFor(const ProfileModule &, const ProfileRange &range, int raw) {
    if (raw < std::min(range.rawLow, range.rawHigh) || raw > std::max(range.rawLow, range.rawHigh))
        return std::nullopt;
    double value = range.low + double(raw - range.rawLow) / (range.rawHigh - range.rawLow) *
                                   (double{range.high} - range.low);
    return static_cast<float>(value);
}

bool ProfileLink::refuseGarbled(const std::string &what) {
    return refuse(refusal::linkFault(name(), EPROTO, connection_->timeoutMs(), what));
}

bool ProfileLink::refuseFailed(int slot, const std::string &badValue) {
    int exception = connection_->lastException();
    if (exception != 0 &&
        std::find(profile_.safeStateExceptions.begin(), profile_.safeStateExceptions.end(),
                  exception) != profile_.safeStateExceptions.end())
        return refuse(refusal::inSafeState(slot) +
                      " (the device answers every request with "
                      "exception " +
                      std::to_string(exception) + ")");
    if (exception == modbus_map::kIllegalDataValue && !badValue.empty())
        return refuse(badValue);
    return refuse(connection_->lastFault(name()));
}

bool ProfileLink::read(int unit, int address, uint16_t *value) {
    return connection_->setUnit(unit) && connection_->read(address, 1, value);
}

bool ProfileLink::write(int unit, int address, uint16_t value, Repeat repeat) {
    return connection_->setUnit(unit) && connection_->write(address, 1, &value, repeat);
}

bool ProfileLink::slotInRange(int slot) {
    if (slot >= profile_.firstSlot && slot <= profile_.lastSlot)
        return true;
    return refuse("slot " + std::to_string(slot) + " is no " + slotWord(profile_) +
                  " of this device (" + std::to_string(profile_.firstSlot) + " to " +
                  std::to_string(profile_.lastSlot) + ")");
}

std::optional<ProfileLink::Place> ProfileLink::place(int slot) {
    if (!slotInRange(slot))
        return std::nullopt;
    if (profile_.slots == Profile::Slots::UnitId)
        return Place{slot, &profile_.modules.front(), 0};
    if (profile_.slots == Profile::Slots::Declared) {
        // The coupler cannot list its modules: the profile says what sits
        // where, and the outputs of those before come first in its image.
        int offset = 0;
        for (int position = 1; position < slot; ++position)
            offset += profile_.moduleNamed(profile_.declared[static_cast<size_t>(position - 1)])
                          ->channels;
        return Place{profile_.unit,
                     profile_.moduleNamed(profile_.declared[static_cast<size_t>(slot - 1)]),
                     offset};
    }
    if (!moduleList_) {
        std::vector<uint16_t> words(static_cast<size_t>(profile_.moduleListLength));
        if (!connection_->setUnit(profile_.unit) ||
            !connection_->read(profile_.moduleList, profile_.moduleListLength, words.data())) {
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
        refuse("there is no module at position " + std::to_string(slot) + ": the coupler lists " +
               std::to_string(terminals));
        return std::nullopt;
    }
    // Each channel's place in the output image: the analog outputs of the
    // modules before it come first.
    int offset = 0;
    for (int position = 1; position < slot; ++position) {
        const ProfileModule *before = profile_.moduleWithId(list[position]);
        if (!before) {
            refuse("position " + std::to_string(position) + " holds module " +
                   std::to_string(list[position]) +
                   ", which this profile does not know: where the outputs of position " +
                   std::to_string(slot) + " lie cannot be told");
            return std::nullopt;
        }
        offset += before->channels;
    }
    const ProfileModule *module = profile_.moduleWithId(list[slot]);
    if (!module) {
        refuse("position " + std::to_string(slot) + " holds module " + std::to_string(list[slot]) +
               ", not one this profile knows (" + moduleNames(profile_) + ")");
        return std::nullopt;
    }
    return Place{profile_.unit, module, offset};
}

std::optional<ProfileLink::Channel> ProfileLink::channel(int slot, int channel, int total) {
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
        if (!read(found->unit, *module.rangeCode + channel, &code)) {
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
    lastSlot_ = slot;
    lastUnit_ = result.range->unit;
    return result;
}

std::string_view ProfileLink::unit(int slot) const {
    return slot == lastSlot_ ? std::string_view(lastUnit_) : std::string_view();
}

bool ProfileLink::writeRaw(int slot, const Channel &channel, int address, float value) {
    std::optional<int> raw = rawFor(*channel.module, *channel.range, value);
    if (!raw)
        return refuse(refusal::valueOutside(value, channel.type));
    return write(channel.unit, address, static_cast<uint16_t>(*raw), Repeat::Once) ||
           refuseFailed(slot, refusal::valueOutside(value, channel.type));
}

bool ProfileLink::readRaw(int slot, const Channel &channel, int address, float *value) {
    if (!value)
        return refuse(refusal::noPlaceForResult());
    uint16_t word = 0;
    if (!read(channel.unit, address, &word))
        return refuseFailed(slot);
    int raw = rawOf(*channel.module, word);
    std::optional<float> answered = valueFor(*channel.module, *channel.range, raw);
    if (!answered)
        return refuseGarbled("raw count " + std::to_string(raw) + " is outside the range's " +
                             std::to_string(channel.range->rawLow) + " to " +
                             std::to_string(channel.range->rawHigh));
    *value = *answered;
    return true;
}

bool ProfileLink::save(int slot, int unit) {
    return !profile_.save ||
           write(unit, profile_.save->address, profile_.save->value, Repeat::Once) ||
           refuseFailed(slot);
}

bool ProfileLink::writeOutput(int slot, int channel, int total, float value) {
    if (blocks())
        return writeBlockValue(slot, channel, total, value, profile_.blocks.outputs);
    std::optional<Channel> found = this->channel(slot, channel, total);
    return found &&
           writeRaw(slot, *found, found->module->writeAddress + found->offset + channel, value);
}

bool ProfileLink::readOutput(int slot, int channel, int total, float *value) {
    if (blocks())
        return readBlockValue(slot, channel, total, value, profile_.blocks.outputs);
    std::optional<Channel> found = this->channel(slot, channel, total);
    if (found && !found->module->readAddress)
        return refuse(found->module->readReason);
    return found &&
           readRaw(slot, *found, *found->module->readAddress + found->offset + channel, value);
}

bool ProfileLink::writePowerOnValue(int slot, int channel, int total, float value) {
    if (blocks())
        return writeBlockValue(slot, channel, total, value, profile_.blocks.powerOn);
    if (profile_.stored.kind == ProfileStored::Kind::None)
        return refuse(profile_.stored.reason);
    std::optional<Channel> found = this->channel(slot, channel, total);
    return found && writeRaw(slot, *found, profile_.stored.powerOn + channel, value) &&
           save(slot, found->unit);
}

bool ProfileLink::readPowerOnValue(int slot, int channel, int total, float *value) {
    if (blocks())
        return readBlockValue(slot, channel, total, value, profile_.blocks.powerOn);
    if (profile_.stored.kind == ProfileStored::Kind::None)
        return refuse(profile_.stored.reason);
    std::optional<Channel> found = this->channel(slot, channel, total);
    return found && readRaw(slot, *found, profile_.stored.powerOn + channel, value);
}

bool ProfileLink::writeSafeValue(int slot, int channel, int total, float value) {
    if (blocks())
        return writeBlockValue(slot, channel, total, value, profile_.blocks.safe);
    switch (profile_.stored.kind) {
    case ProfileStored::Kind::None:
        return refuse(profile_.stored.reason);
    case ProfileStored::Kind::Separate: {
        std::optional<Channel> found = this->channel(slot, channel, total);
        return found && writeRaw(slot, *found, profile_.stored.safe + channel, value) &&
               save(slot, found->unit);
    }
    case ProfileStored::Kind::Shared:
        break;
    }
    // One register is both: the safe value is what it holds, and writing it
    // would change the power-on value too, which was not asked for.
    std::optional<Channel> found = this->channel(slot, channel, total);
    if (!found)
        return false;
    std::optional<int> raw = rawFor(*found->module, *found->range, value);
    if (!raw)
        return refuse(refusal::valueOutside(value, found->type));
    uint16_t word = 0;
    if (!read(found->unit, profile_.stored.powerOn + channel, &word))
        return refuseFailed(slot);
    if (rawOf(*found->module, word) == *raw) {
        setNote("this module's power-on and safe values are one register, which holds " +
                refusal::number(value) + " " + found->range->unit + " already");
        return true;
    }
    return refuse("this module's power-on and safe values are one register: write the power-on "
                  "value");
}

bool ProfileLink::readSafeValue(int slot, int channel, int total, float *value) {
    if (blocks())
        return readBlockValue(slot, channel, total, value, profile_.blocks.safe);
    if (profile_.stored.kind == ProfileStored::Kind::None)
        return refuse(profile_.stored.reason);
    std::optional<Channel> found = this->channel(slot, channel, total);
    int address = profile_.stored.kind == ProfileStored::Kind::Separate ? profile_.stored.safe
                                                                        : profile_.stored.powerOn;
    return found && readRaw(slot, *found, address + channel, value);
}

// The unit identifier that holds the slot's watchdog, -1 (refused) when
// there is none there. A device-wide watchdog is reached whatever the slot
// holds: after it has expired the device may answer nothing else.
int ProfileLink::watchdogUnit(int slot) {
    if (!profile_.watchdog.present) {
        refuse(profile_.watchdog.reason);
        return -1;
    }
    if (profile_.watchdog.deviceWide)
        return slotInRange(slot) ? profile_.unit : -1;
    std::optional<Place> found = place(slot);
    return found ? found->unit : -1;
}

bool ProfileLink::trigger(int slot, int unit) {
    const ProfileWatchdog &dog = profile_.watchdog;
    if (!dog.trigger) {
        // Any request restarts the count: one read of its own setting.
        uint16_t word = 0;
        return read(unit, dog.timeout, &word) || refuseFailed(slot);
    }
    // Only a changed value restarts it.
    uint16_t word = 0;
    return (read(unit, *dog.trigger, &word) &&
            write(unit, *dog.trigger, static_cast<uint16_t>(word + 1), Repeat::Never)) ||
           refuseFailed(slot);
}

bool ProfileLink::setWatchdogConfig(int slot, int enable, int timeout, int mode) {
    if (blocks())
        return setBlockWatchdog(slot, enable, timeout, mode);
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
            if (!write(unit, stop.address, stop.value, Repeat::Never))
                return refuseFailed(slot);
        }
    }
    if (!write(unit, dog.timeout, static_cast<uint16_t>(raw), Repeat::Once))
        return refuseFailed(slot, refusal::badWatchdogConfig(enable, timeout, mode));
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

bool ProfileLink::getWatchdogConfig(int slot, int *enable, uint32_t *timeout, int *mode) {
    if (blocks())
        return getBlockWatchdog(slot, enable, timeout, mode);
    int unit = watchdogUnit(slot);
    if (unit < 0)
        return false;
    if (!enable || !timeout || !mode)
        return refuse(refusal::noPlaceForResult());
    uint16_t word = 0;
    if (!read(unit, profile_.watchdog.timeout, &word))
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

bool ProfileLink::resetWatchdog(int slot) {
    if (blocks())
        return blockCommand(slot, profile_.blocks.reset);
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
        if (!write(unit, stop.address, stop.value, Repeat::Never))
            return refuseFailed(slot);
    }
    return trigger(slot, unit);
}

bool ProfileLink::refreshWatchdog(int slot) {
    if (blocks())
        return blockCommand(slot, profile_.blocks.refresh);
    if (profile_.watchdog.present && !profile_.watchdog.refreshReason.empty())
        return refuse(profile_.watchdog.refreshReason);
    int unit = watchdogUnit(slot);
    return unit >= 0 && trigger(slot, unit);
}

} // namespace rack
