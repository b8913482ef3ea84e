#include "module_library.h"

#include "builtin_link.h"
#include "link_text.h"
#include "modbus_link.h"

namespace rack {

ModuleLibrary::ModuleLibrary(PowerUp powerUpBuiltin, DefaultLink defaultLink)
    : powerUpBuiltin_(std::move(powerUpBuiltin)), defaultLink_(std::move(defaultLink)) {}

ModuleLibrary::ModuleLibrary(Rack builtin)
    : defaultLink_([] { return std::string("builtin"); }), builtin_(std::move(builtin)) {}

Rack &ModuleLibrary::builtin() {
    if (!builtin_)
        builtin_.emplace(powerUpBuiltin_());
    return *builtin_;
}

uint32_t ModuleLibrary::open(const char16_t *connection) {
    std::optional<std::string> text = narrowLinkText(connection);
    if (!text || links_.isFull())
        return 0;
    std::optional<LinkSpec> spec = parseLinkText(text->empty() ? defaultLink_() : *text);
    if (!spec)
        return 0;
    if (spec->kind == LinkSpec::Kind::Builtin)
        return links_.open(std::make_unique<BuiltinLink>(builtin()));
    std::unique_ptr<ModbusConnection> modbus = ModbusConnection::open(*spec);
    if (!modbus)
        return 0;
    return links_.open(std::make_unique<ModbusLink>(std::move(modbus)));
}

bool ModuleLibrary::writeOutput(uint32_t handle, int slot, int channel, int total, float value) {
    Link *link = links_.find(handle);
    return link && link->writeOutput(slot, channel, total, value);
}

bool ModuleLibrary::readOutput(uint32_t handle, int slot, int channel, int total, float *value) {
    Link *link = links_.find(handle);
    return link && link->readOutput(slot, channel, total, value);
}

bool ModuleLibrary::writePowerOnValue(uint32_t handle, int slot, int channel, int total,
                                      float value) {
    Link *link = links_.find(handle);
    return link && link->writePowerOnValue(slot, channel, total, value);
}

bool ModuleLibrary::readPowerOnValue(uint32_t handle, int slot, int channel, int total,
                                     float *value) {
    Link *link = links_.find(handle);
    return link && link->readPowerOnValue(slot, channel, total, value);
}

bool ModuleLibrary::writeSafeValue(uint32_t handle, int slot, int channel, int total, float value) {
    Link *link = links_.find(handle);
    return link && link->writeSafeValue(slot, channel, total, value);
}

bool ModuleLibrary::readSafeValue(uint32_t handle, int slot, int channel, int total, float *value) {
    Link *link = links_.find(handle);
    return link && link->readSafeValue(slot, channel, total, value);
}

bool ModuleLibrary::setWatchdogConfig(uint32_t handle, int slot, int enable, int timeout,
                                      int mode) {
    Link *link = links_.find(handle);
    return link && link->setWatchdogConfig(slot, enable, timeout, mode);
}

bool ModuleLibrary::getWatchdogConfig(uint32_t handle, int slot, int *enable, uint32_t *timeout,
                                      int *mode) {
    Link *link = links_.find(handle);
    return link && link->getWatchdogConfig(slot, enable, timeout, mode);
}

bool ModuleLibrary::resetWatchdog(uint32_t handle, int slot) {
    Link *link = links_.find(handle);
    return link && link->resetWatchdog(slot);
}

bool ModuleLibrary::refreshWatchdog(uint32_t handle, int slot) {
    Link *link = links_.find(handle);
    return link && link->refreshWatchdog(slot);
}

} // namespace rack
