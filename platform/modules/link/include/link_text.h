// The text that names a link to the modules: what uart_Open is given, what
// TRELVIK_LINK and the link file hold, and what trelvik-rack's --link takes.
//
//   builtin                                    the rack inside this process
//   tcp:HOST[:PORT]                            Modbus TCP, port 502 by default;
//                                              an IPv6 address in brackets
//   rtu:DEVICE[,BAUD[,PARITY[,DATA[,STOP]]]]   Modbus RTU, 19200,E,8,1 by default
//   rtuovertcp:HOST[:PORT]                     RTU frames with their CRC over a
//                                              TCP stream (a transparent serial
//                                              server), port 502 by default
//
// Each Modbus form may end with ",profile=NAME", the module profile that
// says how the device's registers carry the operations (trelvik, the rack's
// own map, when none is named), then ",unit=N", the unit identifier of a
// device that has one (1 to 247; the profile's own when not given), then
// ",timeout=MS", the response time allowed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace rack {

// Longer than any host name or device path; a longer text is not a link.
inline constexpr size_t kMaxLinkText = 1024;

// The unit identifiers a device may have (0 is the broadcast).
inline constexpr int kLowestUnit = 1;
inline constexpr int kHighestUnit = 247;

struct LinkSpec {
    enum class Kind { Builtin, Tcp, Rtu, RtuOverTcp };
    Kind kind = Kind::Builtin;

    std::string
        host; // tcp and rtuovertcp: a name, an IPv4 address, or an IPv6 address without brackets
    int port = 502;

    std::string device; // rtu
    int baud = 19200;
    char parity = 'E'; // N, E or O
    int dataBits = 8;
    int stopBits = 1;

    std::optional<int> timeoutMs; // unset: the link's own default
    std::optional<int> unit;      // unset: the profile's own
    std::string profile;          // empty: none named, which is trelvik

    // Which settings the text gave: the profile supplies the others.
    bool portGiven = false;
    int serialFieldsGiven = 0; // of baud, parity, data and stop bits, in order

    bool operator==(const LinkSpec &) const = default;
};

// Nothing for an empty, malformed or unknown text. Total over any bytes.
std::optional<LinkSpec> parseLinkText(std::string_view text);

// HOST:PORT (an IPv6 address in brackets) for a server to listen on; port 0
// asks for any free port.
std::optional<LinkSpec> parseListenAddress(std::string_view text);

// The connection text as uart_Open receives it (UTF-16, NUL-terminated),
// narrowed to ASCII; nothing for a null pointer, a character outside ASCII
// or a text too long to be a link.
std::optional<std::string> narrowLinkText(const char16_t *text);

// A name a profile may have: 1 to 64 of a-z, 0-9, '-', '_' and '.', not
// starting with '.', so that it names a file in one directory and no other.
bool isProfileName(std::string_view name);

} // namespace rack
