#include "rack.h"

namespace rack {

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

Rack::Module *Rack::module(int slot) {
    if (slot < 0 || slot >= kSlotCount || !layout_[slot])
        return nullptr;
    Module &found = modules_[slot];
    bool expired = found.watchdog.catchUp(now_());
    // Recorded when it happens, or at a later call if the file could not
    // take it then; storing also brings in the safe values as they stand.
    if (found.watchdog.inSafeState() && !memory_[slot].safeState)
        store([slot](RackMemory &memory) { memory[slot].safeState = true; });
    if (expired) {
        for (size_t channel = 0; channel < found.outputs.size(); ++channel)
            found.outputs[channel] = memory_[slot].channels[channel].safe;
    }
    return &found;
}

Rack::Module *Rack::channelModule(int slot, int channel, int total) {
    Module *found = module(slot);
    if (!found || total != layout_[slot]->channels || channel < 0 || channel >= total)
        return nullptr;
    return found;
}

bool Rack::store(const StateFile::Change &change) {
    std::optional<RackMemory> stored = stateFile_.update(layout_, change);
    if (!stored)
        return false;
    memory_ = std::move(*stored);
    return true;
}

bool Rack::refresh() {
    std::optional<RackMemory> loaded = stateFile_.load(layout_);
    if (!loaded)
        return false;
    memory_ = std::move(*loaded);
    return true;
}

bool Rack::writeOutput(int slot, int channel, int total, float value) {
    Module *found = channelModule(slot, channel, total);
    if (!found || !layout_[slot]->accepts(value) || found->watchdog.inSafeState())
        return false;
    found->outputs[channel] = value;
    return true;
}

bool Rack::readOutput(int slot, int channel, int total, float *value) {
    Module *found = channelModule(slot, channel, total);
    if (!found || !value)
        return false;
    *value = found->outputs[channel];
    return true;
}

bool Rack::writeSetting(int slot, int channel, int total, float value,
                        float ChannelMemory::*setting) {
    if (!channelModule(slot, channel, total) || !layout_[slot]->accepts(value))
        return false;
    return store([&](RackMemory &memory) { memory[slot].channels[channel].*setting = value; });
}

bool Rack::readSetting(int slot, int channel, int total, float *value,
                       float ChannelMemory::*setting) {
    if (!channelModule(slot, channel, total) || !value || !refresh())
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
    if (!found || !isValidWatchdogConfig(config) ||
        !store([&](RackMemory &memory) { memory[slot].watchdog = config; }))
        return false;
    found->watchdog.configure(config, now_());
    return true;
}

bool Rack::getWatchdogConfig(int slot, int *enable, uint32_t *timeout, int *mode) {
    if (!module(slot) || !enable || !timeout || !mode || !refresh())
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
    for (int slot = 0; slot < kSlotCount; ++slot)
        module(slot);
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
