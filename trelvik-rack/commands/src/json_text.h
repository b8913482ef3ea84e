// Pieces of JSON for --json output.
#pragma once

#include "visible_text.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace rack_tool {

// A JSON string, quotes included. A byte that is no UTF-8 (a path's, a
// device's) cannot stand in JSON: it is written as the text "\xff", as log
// shows it.
inline std::string jsonString(std::string_view text) {
    std::string out = "\"";
    for (size_t at = 0; at < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[at]);
        const size_t length = utf8Length(text.substr(at));
        char escape[8];
        if (length == 0) {
            std::snprintf(escape, sizeof escape, "\\\\x%02x", c);
            out += escape;
            ++at;
            continue;
        }
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20) {
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out.append(text.substr(at, length));
        }
        at += length;
    }
    return out + "\"";
}

} // namespace rack_tool
