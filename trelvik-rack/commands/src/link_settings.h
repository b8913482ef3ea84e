// The settings a link works with: what its text gives, and the profile's
// defaults and the link's own for what it leaves out.
#pragma once

#include "link_text.h"

#include <string>

namespace rack_tool {

// "Modbus TCP to 10.0.0.5 port 502 (the profile's), profile wago-750-352,
// response time 1000 ms (the link's default)"; for the built-in rack, what
// it is. Empty, with `problem` said, when the profile cannot be read.
std::string linkSettingsText(const rack::LinkSpec &link, std::string &problem);

// Whether the link's profile has one watchdog for the whole device rather
// than one per module.
bool deviceWideWatchdog(const rack::LinkSpec &link);

} // namespace rack_tool
