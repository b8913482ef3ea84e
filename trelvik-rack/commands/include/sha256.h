// SHA-256 as FIPS 180-4 defines it, for the dossier's manifest.
#pragma once

#include <string>
#include <string_view>

namespace rack_tool {

// The digest of the bytes as 64 lowercase hexadecimal digits.
std::string sha256Hex(std::string_view bytes);

} // namespace rack_tool
