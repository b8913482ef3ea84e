// trelvik-rack show and reset on a link whose device is driven by its
// profile: what the twelve calls reach, since its registers are not the
// rack's map.
#pragma once

#include "chosen_link.h"

namespace rack_tool {

// Whether the link's device speaks the rack's own map, where show and reset
// read and write the modules' blocks directly.
bool speaksRackMap(const rack::LinkSpec &link);

// Every module the calls find, its watchdog, and each channel's output,
// power-on and safe values; a value the device does not keep or give is
// said so, never shown as 0. Exit status 0, or 1 when the link fails.
int showThroughCalls(const ChosenLink &chosen);

// Exit status 1: the device has no factory reset over Modbus, so nothing is
// done and nothing traced as done.
int refuseReset(const ChosenLink &chosen);

} // namespace rack_tool
