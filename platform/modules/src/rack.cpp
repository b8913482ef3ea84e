#include "rack.h"

namespace rack {

Rack::Rack(const Layout &layout, StateFile stateFile, Now now)
    : layout_(layout), stateFile_(std::move(stateFile)), now_(std::move(now)),
      memory_(stateFile_.load(layout_)), modules_(kSlotCount) {
    Clock::time_point powerUp = now_();
    for (int slot = 0; slot < kSlotCount; ++slot) {
        for (const ChannelMemory &channel : memory_[slot].channels)
            modules_[slot].outputs.push_back(channel.powerOn);
        modules_[slot].watchdog.powerUp(memory_[slot].watchdog, powerUp);
    }
}

Rack::Module *Rack::module(int slot) {
    if (slot < 0 || slot >= kSlotCount || !layout_[slot])
        return nullptr;
    Module &found = modules_[slot];
    if (found.watchdog.catchUp(now_())) {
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

bool Rack::store(const RackMemory &changed) {
    if (!stateFile_.save(changed, layout_))
        return false;
    memory_ = changed;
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
    RackMemory changed = memory_;
    changed[slot].channels[channel].*setting = value;
    return store(changed);
}

bool Rack::readSetting(int slot, int channel, int total, float *value,
                       float ChannelMemory::*setting) {
    if (!channelModule(slot, channel, total) || !value)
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
    if (!found || !isValidWatchdogConfig(config))
        return false;
    RackMemory changed = memory_;
    changed[slot].watchdog = config;
    if (!store(changed))
        return false;
    found->watchdog.configure(config, now_());
    return true;
}

bool Rack::getWatchdogConfig(int slot, int *enable, uint32_t *timeout, int *mode) {
    if (!module(slot) || !enable || !timeout || !mode)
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

} // namespace rack
