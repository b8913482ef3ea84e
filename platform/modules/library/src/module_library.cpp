#include "module_library.h"

#include "link_text.h"
#include "profile_link.h"
#include "profile_reader.h"
#include "refusal.h"

#include <cerrno>

namespace rack {

ModuleLibrary::ModuleLibrary(PowerUp powerUpBuiltin, ChooseDefaultLink defaultLink)
    : powerUpBuiltin_(std::move(powerUpBuiltin)), defaultLink_(std::move(defaultLink)) {}

ModuleLibrary::ModuleLibrary(Rack builtin)
    : defaultLink_([] {
          return DefaultLink{"builtin", "the built-in rack", ""};
      }),
      builtin_(std::move(builtin)) {}

Rack &ModuleLibrary::builtin() {
    if (!builtin_)
        builtin_.emplace(powerUpBuiltin_());
    return *builtin_;
}

uint32_t ModuleLibrary::refuseOpen(std::string why) {
    refusal_ = std::move(why);
    return 0;
}

uint32_t ModuleLibrary::open(const char16_t *connection) {
    openedFrom_.clear();
    std::optional<std::string> text = narrowLinkText(connection);
    if (!text)
        return refuseOpen(connection ? "the link text is not ASCII, or too long to be a link"
                                     : "no link text was given (a null pointer)");
    if (links_.isFull())
        return refuseOpen(refusal::tooManyLinks());
    std::string named = *text;
    if (named.empty()) {
        DefaultLink chosen = defaultLink_();
        openedFrom_ = chosen.source;
        if (chosen.text.empty())
            return refuseOpen(chosen.refusal);
        named = chosen.text;
    }
    std::optional<LinkSpec> linkSpec = parseLinkText(named);
    if (!linkSpec)
        return refuseOpen(refusal::notALinkText(named));
    if (linkSpec->kind == LinkSpec::Kind::Builtin) {
        // The library keeps the one rack; the handle only reaches it.
        Rack &rack = builtin();
        rack.setName(std::move(named));
        return links_.open(rack);
    }
    // The profile is read before anything is connected: one that cannot be
    // had opens nothing.
    ProfileReading reading = findProfile(linkSpec->profile.empty() ? "trelvik" : linkSpec->profile);
    if (!reading.profile)
        return refuseOpen("profile " + reading.errors.front().text());
    applyProfileDefaults(*reading.profile, *linkSpec);
    if (linkSpec->unit) {
        // Where each slot is a unit of its own, one unit for the link means nothing.
        if (reading.profile->slots == Profile::Slots::UnitId)
            return refuseOpen("unit=" + std::to_string(*linkSpec->unit) +
                              " cannot be given with profile " + reading.profile->name +
                              ", whose slots are the modules' own unit identifiers");
        reading.profile->unit = *linkSpec->unit;
    }
    errno = 0;
    std::unique_ptr<ModbusConnection> modbus = ModbusConnection::open(*linkSpec);
    if (!modbus && errno == kHostNotFound)
        return refuseOpen(refusal::hostNotFound(linkSpec->host));
    if (!modbus)
        return refuseOpen(refusal::cannotConnect(named, errno, responseTimeoutMs(*linkSpec)));
    std::unique_ptr<ProfileLink> link =
        openProfileLink(std::move(*reading.profile), std::move(modbus));
    link->setName(std::move(named));
    return links_.open(std::move(link));
}

bool ModuleLibrary::close(uint32_t handle) {
    return find(handle) && links_.close(handle);
}

Link *ModuleLibrary::find(uint32_t handle) {
    note_.clear();
    Link *link = links_.find(handle);
    if (!link)
        refusal_ = refusal::handleNotOpen(handle);
    return link;
}

bool ModuleLibrary::fromLink(Link &link, bool success) {
    note_ = link.takeNote();
    if (!success)
        refusal_ = link.refusal();
    return success;
}

std::string ModuleLibrary::linkName(uint32_t handle) const {
    const Link *link = links_.find(handle);
    return link ? link->name() : "-";
}

std::string_view ModuleLibrary::unit(uint32_t handle, int slot) const {
    const Link *link = links_.find(handle);
    return link ? link->unit(slot) : std::string_view();
}

bool ModuleLibrary::writeOutput(uint32_t handle, int slot, int channel, int total, float value) {
    return call(handle, &Link::writeOutput, slot, channel, total, value);
}

bool ModuleLibrary::readOutput(uint32_t handle, int slot, int channel, int total, float *value) {
    return call(handle, &Link::readOutput, slot, channel, total, value);
}

bool ModuleLibrary::writePowerOnValue(uint32_t handle, int slot, int channel, int total,
                                      float value) {
    return call(handle, &Link::writePowerOnValue, slot, channel, total, value);
}

bool ModuleLibrary::readPowerOnValue(uint32_t handle, int slot, int channel, int total,
                                     float *value) {
    return call(handle, &Link::readPowerOnValue, slot, channel, total, value);
}

bool ModuleLibrary::writeSafeValue(uint32_t handle, int slot, int channel, int total, float value) {
    return call(handle, &Link::writeSafeValue, slot, channel, total, value);
}

bool ModuleLibrary::readSafeValue(uint32_t handle, int slot, int channel, int total, float *value) {
    return call(handle, &Link::readSafeValue, slot, channel, total, value);
}

bool ModuleLibrary::setWatchdogConfig(uint32_t handle, int slot, int enable, int timeout,
                                      int mode) {
    return call(handle, &Link::setWatchdogConfig, slot, enable, timeout, mode);
}

bool ModuleLibrary::getWatchdogConfig(uint32_t handle, int slot, int *enable, uint32_t *timeout,
                                      int *mode) {
    return call(handle, &Link::getWatchdogConfig, slot, enable, timeout, mode);
}

bool ModuleLibrary::resetWatchdog(uint32_t handle, int slot) {
    return call(handle, &Link::resetWatchdog, slot);
}

bool ModuleLibrary::refreshWatchdog(uint32_t handle, int slot) {
    return call(handle, &Link::refreshWatchdog, slot);
}

} // namespace rack
