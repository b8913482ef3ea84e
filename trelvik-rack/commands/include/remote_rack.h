// trelvik-rack show and reset over a Modbus link, on the served rack or on
// real modules that speak the register map.
#pragma once

#include "link_text.h"
#include "modbus_connection.h"
#include "rack_table.h"

namespace rack_tool {

// Everything a rack tells over its link.
struct RackReading {
    rack::Layout layout;
    rack::RackMemory memory;
    LiveState live;
};

// The modules as their identity registers give them; the slots past the last
// one the device has answer that the address is not in its map. False when
// the link fails, or a slot answers identity words no module has
// (`unreadable` says which and what). Given the `link`'s text, a device that
// shows no module before its map ends is refused too, as speaking another
// map.
bool readLayout(rack::ModbusConnection &connection, rack::Layout &layout,
                std::string *unreadable = nullptr, const std::string &link = {});
// The memory and live state of every module in the layout. False when the
// link fails.
bool readModules(rack::ModbusConnection &connection, RackReading &reading);

// Exit status 0, or 1 with one line on stderr when the link fails.
int showOverLink(const std::string &text, const rack::LinkSpec &link);
int resetOverLink(const std::string &text, const rack::LinkSpec &link);

} // namespace rack_tool
