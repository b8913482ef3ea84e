// trelvik-rack profiles: the module profiles there are, where each comes
// from and what of the twelve calls it carries; --check FILE reads a user's
// profile and prints its faults.
#pragma once

#include <set>
#include <string>

namespace rack_tool {

// The names of every profile: those built in and a user's own files.
std::set<std::string> profileNames();

int listProfiles();
// 0 for a well-formed profile, 1 with each fault on stderr otherwise.
int checkProfile(const char *path);

} // namespace rack_tool
