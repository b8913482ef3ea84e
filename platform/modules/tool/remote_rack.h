// trelvik-rack show and reset over a Modbus link, on the served rack or on
// real modules that speak the register map.
#pragma once

#include "link_text.h"

namespace rack_tool {

// Exit status 0, or 1 with one line on stderr when the link fails.
int showOverLink(const std::string &text, const rack::LinkSpec &link);
int resetOverLink(const std::string &text, const rack::LinkSpec &link);

} // namespace rack_tool
