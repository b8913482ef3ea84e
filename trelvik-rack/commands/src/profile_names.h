// The names of the module profiles there are, for whoever looks a device's
// profile up by what it tells (discover).
#pragma once

#include <set>
#include <string>

namespace rack_tool {

// Those built in and a user's own files.
std::set<std::string> profileNames();

} // namespace rack_tool
