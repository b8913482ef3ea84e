// Text put into an HTML page: the characters that would be markup as
// entities, the rest as it is.
#pragma once

#include <string>
#include <string_view>

namespace rack_tool {

std::string htmlText(std::string_view text);

} // namespace rack_tool
