#include "profile_link.h"

#include "maker_map_link.h"
#include "rack_blocks_link.h"
#include "refusal.h"
#include "register_map.h"

#include <cerrno>

namespace rack {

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

std::unique_ptr<ProfileLink> openProfileLink(Profile profile,
                                             std::unique_ptr<ModbusConnection> connection) {
    if (profile.slots == Profile::Slots::RackBlocks)
        return std::make_unique<RackBlocksLink>(std::move(profile), std::move(connection));
    return std::make_unique<MakerMapLink>(std::move(profile), std::move(connection));
}

std::string_view ProfileLink::unit(int slot) const {
    return slot == lastSlot_ ? std::string_view(lastUnit_) : std::string_view();
}

void ProfileLink::sawModule(int slot, std::string unit) {
    lastSlot_ = slot;
    lastUnit_ = std::move(unit);
}

bool ProfileLink::read(int unit, int address, int count, uint16_t *words) {
    return connection_->setUnit(unit) && connection_->read(address, count, words);
}

bool ProfileLink::write(int unit, int address, int count, const uint16_t *words,
                        ModbusConnection::Repeat repeat) {
    return connection_->setUnit(unit) && connection_->write(address, count, words, repeat);
}

bool ProfileLink::refuseFailed(const std::string &badValue) {
    // Only a write has a value to refuse; a read refused so says nothing.
    if (connection_->lastException() == modbus_map::kIllegalDataValue && !badValue.empty())
        return refuse(badValue);
    // No exception (a fault on the link), or one that says nothing more.
    return refuse(connection_->lastFault(name()));
}

bool ProfileLink::refuseGarbled(const std::string &what) {
    return refuse(refusal::linkFault(name(), EPROTO, connection_->timeoutMs(), what));
}

} // namespace rack
