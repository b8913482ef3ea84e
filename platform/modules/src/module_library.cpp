#include "module_library.h"

namespace rack {

uint32_t ModuleLibrary::open(const char16_t *connection) {
    if (!connection || *connection != u'\0')
        return 0;
    return links_.open();
}

bool ModuleLibrary::writeOutput(uint32_t handle, int slot, int channel, int total, float value) {
    return links_.isOpen(handle) && rack_.writeOutput(slot, channel, total, value);
}

bool ModuleLibrary::readOutput(uint32_t handle, int slot, int channel, int total, float *value) {
    return links_.isOpen(handle) && rack_.readOutput(slot, channel, total, value);
}

bool ModuleLibrary::writePowerOnValue(uint32_t handle, int slot, int channel, int total,
                                      float value) {
    return links_.isOpen(handle) && rack_.writePowerOnValue(slot, channel, total, value);
}

bool ModuleLibrary::readPowerOnValue(uint32_t handle, int slot, int channel, int total,
                                     float *value) {
    return links_.isOpen(handle) && rack_.readPowerOnValue(slot, channel, total, value);
}

bool ModuleLibrary::writeSafeValue(uint32_t handle, int slot, int channel, int total, float value) {
    return links_.isOpen(handle) && rack_.writeSafeValue(slot, channel, total, value);
}

bool ModuleLibrary::readSafeValue(uint32_t handle, int slot, int channel, int total, float *value) {
    return links_.isOpen(handle) && rack_.readSafeValue(slot, channel, total, value);
}

bool ModuleLibrary::setWatchdogConfig(uint32_t handle, int slot, int enable, int timeout,
                                      int mode) {
    return links_.isOpen(handle) && rack_.setWatchdogConfig(slot, enable, timeout, mode);
}

bool ModuleLibrary::getWatchdogConfig(uint32_t handle, int slot, int *enable, uint32_t *timeout,
                                      int *mode) {
    return links_.isOpen(handle) && rack_.getWatchdogConfig(slot, enable, timeout, mode);
}

bool ModuleLibrary::resetWatchdog(uint32_t handle, int slot) {
    return links_.isOpen(handle) && rack_.resetWatchdog(slot);
}

bool ModuleLibrary::refreshWatchdog(uint32_t handle, int slot) {
    return links_.isOpen(handle) && rack_.refreshWatchdog(slot);
}

} // namespace rack
