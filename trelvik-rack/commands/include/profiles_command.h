// trelvik-rack profiles: the module profiles there are, where each comes
// from and what of the twelve calls it carries; --check FILE reads a user's
// profile and prints its faults.
#pragma once

namespace rack_tool {

int listProfiles();
// 0 for a well-formed profile, 1 with each fault on stderr otherwise.
int checkProfile(const char *path);

} // namespace rack_tool
