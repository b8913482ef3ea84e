// A link to a Modbus device, TCP or RTU, its registers as its module profile
// describes them: Trelvik's own map (the profile "trelvik", rack_blocks_link.h)
// or another maker's (maker_map_link.h). Each operation is carried as far as
// the device can carry it, and refused with the reason where it cannot:
// never true for what the module did not do, never a write the caller did
// not ask for.
#pragma once

#include "link.h"
#include "link_text.h"
#include "modbus_connection.h"
#include "profile.h"

#include <memory>
#include <string>

namespace rack {

// The link text's settings, with the profile's defaults where it gave none.
void applyProfileDefaults(const Profile &profile, LinkSpec &linkSpec);

// What both kinds of profile link share: the profile, the connection and
// how a transaction that failed is refused.
class ProfileLink : public Link {
public:
    const Profile &profile() const { return profile_; }
    ModbusConnection &connection() { return *connection_; }
    std::string_view unit(int slot) const override;

protected:
    ProfileLink(Profile profile, std::unique_ptr<ModbusConnection> connection)
        : profile_(std::move(profile)), connection_(std::move(connection)) {}

    // Registers of a unit: the connection is turned to the unit first.
    bool read(int unit, int address, int count, uint16_t *words);
    bool write(int unit, int address, int count, const uint16_t *words,
               ModbusConnection::Repeat repeat);
    // A transaction the connection could not complete, after each link has
    // taken the exceptions that say more on its map: `badValue` for a value
    // or settings the module refused as such, or the fault on the link.
    bool refuseFailed(const std::string &badValue = {});
    // An answer that came whole but holds what no module could: `what` it
    // held.
    bool refuseGarbled(const std::string &what);
    // The module in the slot was seen, its values in `unit` (empty: none).
    void sawModule(int slot, std::string unit);

    Profile profile_;
    std::unique_ptr<ModbusConnection> connection_;

private:
    // The slot whose module was seen last, and the unit of its values.
    int lastSlot_ = -1;
    std::string lastUnit_;
};

// The link the profile's slots call for.
std::unique_ptr<ProfileLink> openProfileLink(Profile profile,
                                             std::unique_ptr<ModbusConnection> connection);

} // namespace rack
