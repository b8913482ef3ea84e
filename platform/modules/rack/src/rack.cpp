#include "rack.h"

#include "refusal.h"

#include <cerrno>

namespace rack {

namespace {

// The wall-clock time of a moment on the rack's clock, for a technician.
std::optional<std::chrono::system_clock::time_point>
wallClock(std::optional<Clock::time_point> moment, Clock::time_point now) {
    if (!moment)
        return std::nullopt;
    return std::chrono::system_clock::now() -
           std::chrono::duration_cast<std::chrono::system_clock::duration>(now - *moment);
}

} // namespace

Rack::Rack(const Layout &layout, StateFile stateFile, Now now)
    : layout_(layout), stateFile_(std::move(stateFile)), now_(std::move(now)),
      memory_(stateFile_.load(layout_).value_or(factoryMemory(layout_))), modules_(kSlotCount) {
    Clock::time_point powerUp = now_();
    for (int slot = 0; slot < kSlotCount; ++slot) {
        const ModuleMemory &memory = memory_[slot];
        for (const ChannelMemory &channel : memory.channels)
            modules_[slot].outputs.push_back(memory.safeState ? channel.safe : channel.powerOn);
        modules_[slot].watchdog.powerUp(memory.watchdog, memory.safeState, powerUp);
    }
}

std::string_view Rack::unit(int slot) const {
    if (slot < 0 || slot >= kSlotCount || !layout_[slot])
        return {};
    return layout_[slot]->unit;
}

Rack::Module *Rack::module(int slot) {
    if (slot < 0 || slot >= kSlotCount) {
        refuse(refusal::slotOutsideRack(slot));
        return nullptr;
    }
    if (!layout_[slot]) {
        refuse(refusal::emptySlot(slot));
        return nullptr;
    }
    Module &found = modules_[slot];
    bool expired = found.watchdog.catchUp(now_());
    // Recorded when it happens, or at a later call if the file could not
    // take it then; storing also brings in the safe values as they stand.
    if (found.watchdog.inSafeState() && !memory_[slot].safeState) {
        const bool stored = storeSafeState(slot);
        unstored_[slot] = stored ? std::string() : refusal();
    } else {
        unstored_[slot].clear();
    }
    if (expired) {
        for (size_t channel = 0; channel < found.outputs.size(); ++channel)
            found.outputs[channel] = memory_[slot].channels[channel].safe;
    }
    return &found;
}

Rack::Module *Rack::channelModule(int slot, int channel, int total) {
    Module *found = module(slot);
    if (!found)
        return nullptr;
    if (total != layout_[slot]->channels) {
        refuse(refusal::wrongChannelCount(slot, *layout_[slot], total));
        return nullptr;
    }
    if (channel < 0 || channel >= total) {
        refuse(refusal::channelOutside(channel, total));
        return nullptr;
    }
    return found;
}

bool Rack::store(const StateFile::Change &change) {
    if (stateFile_.path().empty())
        return refuse(refusal::memoryNotStored(0) + ": there is no home directory");
    errno = 0;
    std::optional<RackMemory> stored = stateFile_.update(layout_, change);
    if (!stored)
        return refuse(refusal::memoryNotStored(errno));
    memory_ = std::move(*stored);
    return true;
}

bool Rack::storeSafeState(int slot) {
    if (store([slot](RackMemory &memory) { memory[slot].safeState = true; }))
        return true;
    // The file could not be replaced (a full disk): its place for the flag
    // needs no new space.
    if (!stateFile_.markSafeState(slot, layout_))
        return false;
    memory_ = stateFile_.load(layout_).value_or(memory_);
    memory_[slot].safeState = true;
    return true;
}

bool Rack::refresh() {
    if (batch_ == Batch::Read)
        return true;
    errno = 0;
    std::optional<RackMemory> loaded = stateFile_.load(layout_);
    if (!loaded)
        return refuse(refusal::memoryNotRead(errno));
    memory_ = std::move(*loaded);
    if (batch_ == Batch::Open)
        batch_ = Batch::Read;
    return true;
}

bool Rack::writeOutput(int slot, int channel, int total, float value) {
    Module *found = channelModule(slot, channel, total);
    if (!found)
        return false;
    if (!layout_[slot]->accepts(value))
        return refuse(refusal::valueOutside(value, *layout_[slot]));
    if (found->watchdog.inSafeState())
        return refuse(refusal::inSafeState(slot, wallClock(found->watchdog.expiredAt(), now_())));
    // -0.0 is the same output as 0 and is shown as 0: the + 0.0f makes it so.
    found->outputs[channel] = value + 0.0f;
    return true;
}

bool Rack::readOutput(int slot, int channel, int total, float *value) {
    Module *found = channelModule(slot, channel, total);
    if (!found)
        return false;
    if (!value)
        return refuse(refusal::noPlaceForResult());
    *value = found->outputs[channel];
    return true;
}

bool Rack::writeSetting(int slot, int channel, int total, float value,
                        float ChannelMemory::*setting) {
    if (!channelModule(slot, channel, total))
        return false;
    if (!layout_[slot]->accepts(value))
        return refuse(refusal::valueOutside(value, *layout_[slot]));
    // -0.0 is stored as 0 (+ 0.0f makes it so), so that it is shown as 0.
    return store(
        [&](RackMemory &memory) { memory[slot].channels[channel].*setting = value + 0.0f; });
}

bool Rack::readSetting(int slot, int channel, int total, float *value,
                       float ChannelMemory::*setting) {
    if (!channelModule(slot, channel, total))
        return false;
    if (!value)
        return refuse(refusal::noPlaceForResult());
    if (!refresh())
        return false;
    *value = memory_[slot].channels[channel].*setting;
    return true;
}

bool Rack::writePowerOnValue(int slot, int channel, int total, float value) {
    return writeSetting(slot, channel, total, value, &ChannelMemory::powerOn);
}

bool Rack::readPowerOnValue(int slot, int channel, int total, float *value) {
    return readSetting(slot, channel, total, value, &ChannelMemory::powerOn);
}

bool Rack::writeSafeValue(int slot, int channel, int total, float value) {
    return writeSetting(slot, channel, total, value, &ChannelMemory::safe);
}

bool Rack::readSafeValue(int slot, int channel, int total, float *value) {
    return readSetting(slot, channel, total, value, &ChannelMemory::safe);
}

bool Rack::setWatchdogConfig(int slot, int enable, int timeout, int mode) {
    Module *found = module(slot);
    WatchdogConfig config{enable, timeout, mode};
    if (!found)
        return false;
    if (!isValidWatchdogConfig(config))
        return refuse(refusal::badWatchdogConfig(enable, timeout, mode));
    if (!store([&](RackMemory &memory) { memory[slot].watchdog = config; }))
        return false;
    found->watchdog.configure(config, now_());
    return true;
}

bool Rack::getWatchdogConfig(int slot, int *enable, uint32_t *timeout, int *mode) {
    if (!module(slot))
        return false;
    if (!enable || !timeout || !mode)
        return refuse(refusal::noPlaceForResult());
    if (!refresh())
        return false;
    const WatchdogConfig &config = memory_[slot].watchdog;
    *enable = config.enable;
    *timeout = static_cast<uint32_t>(config.timeout);
    *mode = config.mode;
    return true;
}

bool Rack::resetWatchdog(int slot) {
    Module *found = module(slot);
    if (!found)
        return false;
    if ((found->watchdog.inSafeState() || memory_[slot].safeState) &&
        !store([slot](RackMemory &memory) { memory[slot].safeState = false; }))
        return false;
    found->watchdog.reset(now_());
    return true;
}

bool Rack::refreshWatchdog(int slot) {
    Module *found = module(slot);
    if (!found)
        return false;
    found->watchdog.refresh(now_());
    return true;
}

bool Rack::watchdogState(int slot, bool *safeState, std::optional<Clock::duration> *timeLeft) {
    Module *found = module(slot);
    if (!found || !safeState || !timeLeft)
        return false;
    *safeState = found->watchdog.inSafeState();
    *timeLeft = std::nullopt;
    if (std::optional<Clock::time_point> deadline = found->watchdog.deadline())
        *timeLeft = *deadline - now_();
    return true;
}

void Rack::catchUp() {
    // Only modules have watchdogs: an empty slot would merely be refused.
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (layout_[slot])
            module(slot);
    }
}

std::vector<Rack::UnstoredSafeState> Rack::unstoredSafeStates() const {
    std::vector<UnstoredSafeState> unstored;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (!unstored_[slot].empty())
            unstored.push_back({slot, unstored_[slot]});
    }
    return unstored;
}

std::optional<Clock::time_point> Rack::nextExpiry() const {
    std::optional<Clock::time_point> next;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (!layout_[slot])
            continue;
        std::optional<Clock::time_point> deadline = modules_[slot].watchdog.deadline();
        if (deadline && (!next || *deadline < *next))
            next = deadline;
    }
    return next;
}

} // namespace rack
