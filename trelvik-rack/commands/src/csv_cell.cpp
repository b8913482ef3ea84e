#include "csv_cell.h"

#include <cctype>

namespace rack_tool {

namespace {

// A decimal number as a spreadsheet reads one: a sign, digits with at most
// one point, an exponent.
bool isNumber(std::string_view text) {
    size_t at = 0;
    const auto digits = [&] {
        const size_t from = at;
        while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])))
            ++at;
        return at - from;
    };
    if (at < text.size() && (text[at] == '-' || text[at] == '+'))
        ++at;
    size_t mantissa = digits();
    if (at < text.size() && text[at] == '.') {
        ++at;
        mantissa += digits();
    }
    if (mantissa == 0)
        return false;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        if (at < text.size() && (text[at] == '-' || text[at] == '+'))
            ++at;
        if (digits() == 0)
            return false;
    }
    return at == text.size();
}

} // namespace

std::string csvCell(std::string_view text) {
    std::string cell;
    // A lone sign ("-", an event's result) is no formula.
    if (text.size() > (text.front() == '-' || text.front() == '+' ? 1u : 0u) &&
        std::string_view("=+-@").find(text.front()) != std::string_view::npos && !isNumber(text))
        cell = "'";
    cell += text;
    if (cell.find_first_of(",\"\r\n") == std::string::npos)
        return cell;
    std::string quoted = "\"";
    for (char c : cell) {
        if (c == '"')
            quoted.push_back('"');
        quoted.push_back(c);
    }
    return quoted + "\"";
}

} // namespace rack_tool
