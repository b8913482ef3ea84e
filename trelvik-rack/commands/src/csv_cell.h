// One cell of a CSV file written for people (RFC 4180 quoting).
#pragma once

#include <string>
#include <string_view>

namespace rack_tool {

// The text as a cell: quoted where it holds a comma, a quote or a line end.
// A text starting with '=', '+', '-' or '@' is a formula to a spreadsheet,
// which would run it: it is kept as text by a leading apostrophe, unless it
// is a number.
std::string csvCell(std::string_view text);

} // namespace rack_tool
