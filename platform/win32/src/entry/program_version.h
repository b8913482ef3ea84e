// The version of the running program, from the fixed part of its version
// resource (VS_VERSION_INFO), as "1.0.0.1".
#pragma once

#include <string>

namespace win32 {

// Empty, with why in *error, when the program has no readable version
// resource.
std::string ProgramFileVersion(std::string *error);

} // namespace win32
