#include "link_text.h"

#include <algorithm>
#include <charconv>

namespace rack {

namespace {

constexpr int kMaxTimeoutMs = 60000;

bool parseInteger(std::string_view word, int low, int high, int &number) {
    if (word.empty() || word.front() == '+' || word.front() == '-')
        return false;
    int value = 0;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc{} || end != word.data() + word.size() || value < low || value > high)
        return false;
    number = value;
    return true;
}

bool isHostNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
           c == '-' || c == '_';
}

bool isIPv6Character(char c) {
    return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || (c >= '0' && c <= '9') || c == ':' ||
           c == '.';
}

// HOST[:PORT], or [IPV6][:PORT].
bool parseTcpAddress(std::string_view address, LinkSpec &linkSpec, int lowestPort = 1) {
    std::string_view host, port;
    if (address.starts_with('[')) {
        size_t close = address.find(']');
        if (close == std::string_view::npos)
            return false;
        host = address.substr(1, close - 1);
        std::string_view rest = address.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return false;
            port = rest.substr(1);
            if (port.empty())
                return false;
        }
        if (host.find(':') == std::string_view::npos)
            return false;
        for (char c : host) {
            if (!isIPv6Character(c))
                return false;
        }
    } else {
        size_t colon = address.find(':');
        host = address.substr(0, colon);
        if (colon != std::string_view::npos) {
            port = address.substr(colon + 1);
            if (port.empty())
                return false;
        }
        for (char c : host) {
            if (!isHostNameCharacter(c))
                return false;
        }
    }
    if (host.empty() || host.size() > 253)
        return false;
    if (!port.empty() && !parseInteger(port, lowestPort, 65535, linkSpec.port))
        return false;
    linkSpec.portGiven = !port.empty();
    linkSpec.host = host;
    return true;
}

bool parseRtuField(size_t index, std::string_view field, LinkSpec &linkSpec) {
    switch (index) {
    case 0:
        return parseInteger(field, 50, 4000000, linkSpec.baud);
    case 1:
        if (field != "N" && field != "E" && field != "O")
            return false;
        linkSpec.parity = field.front();
        return true;
    case 2:
        return parseInteger(field, 5, 8, linkSpec.dataBits);
    case 3:
        return parseInteger(field, 1, 2, linkSpec.stopBits);
    default:
        return false;
    }
}

bool isDevicePathCharacter(char c) {
    return c > ' ' && c < 0x7f && c != ',';
}

// Splits off a numeric option ("timeout", "unit") when it is the last field.
bool takeNumber(std::string_view &text, std::string_view option, int low, int high,
                std::optional<int> &number) {
    size_t at = text.rfind(option);
    if (at == std::string_view::npos)
        return true;
    int value = 0;
    if (!parseInteger(text.substr(at + option.size()), low, high, value))
        return false;
    number = value;
    text = text.substr(0, at);
    return true;
}

// Splits off the ",profile=NAME" option, the first of the options.
bool takeProfile(std::string_view &text, LinkSpec &linkSpec) {
    constexpr std::string_view kOption = ",profile=";
    size_t at = text.rfind(kOption);
    if (at == std::string_view::npos)
        return true;
    std::string_view name = text.substr(at + kOption.size());
    if (!isProfileName(name))
        return false;
    linkSpec.profile = name;
    text = text.substr(0, at);
    return true;
}

// The options at the end, in their order: profile, unit, timeout.
bool takeOptions(std::string_view &text, LinkSpec &linkSpec) {
    return takeNumber(text, ",timeout=", 1, kMaxTimeoutMs, linkSpec.timeoutMs) &&
           takeNumber(text, ",unit=", kLowestUnit, kHighestUnit, linkSpec.unit) &&
           takeProfile(text, linkSpec);
}

} // namespace

std::optional<LinkSpec> parseLinkText(std::string_view text) {
    LinkSpec linkSpec;
    if (text.size() > kMaxLinkText)
        return std::nullopt;
    if (text == "builtin")
        return linkSpec;
    for (auto [prefix, kind] : {std::pair{std::string_view("tcp:"), LinkSpec::Kind::Tcp},
                                {std::string_view("rtuovertcp:"), LinkSpec::Kind::RtuOverTcp}}) {
        if (!text.starts_with(prefix))
            continue;
        linkSpec.kind = kind;
        text.remove_prefix(prefix.size());
        if (!takeOptions(text, linkSpec) || !parseTcpAddress(text, linkSpec))
            return std::nullopt;
        return linkSpec;
    }
    if (text.starts_with("rtu:")) {
        linkSpec.kind = LinkSpec::Kind::Rtu;
        text.remove_prefix(4);
        if (!takeOptions(text, linkSpec))
            return std::nullopt;
        size_t comma = text.find(',');
        linkSpec.device = text.substr(0, comma);
        if (linkSpec.device.empty())
            return std::nullopt;
        for (char c : linkSpec.device) {
            if (!isDevicePathCharacter(c))
                return std::nullopt;
        }
        for (size_t index = 0; comma != std::string_view::npos; ++index) {
            text.remove_prefix(comma + 1);
            comma = text.find(',');
            if (!parseRtuField(index, text.substr(0, comma), linkSpec))
                return std::nullopt;
            linkSpec.serialFieldsGiven = static_cast<int>(index) + 1;
        }
        return linkSpec;
    }
    return std::nullopt;
}

std::optional<LinkSpec> parseListenAddress(std::string_view text) {
    LinkSpec linkSpec;
    linkSpec.kind = LinkSpec::Kind::Tcp;
    linkSpec.port = -1;
    if (text.size() > kMaxLinkText || !parseTcpAddress(text, linkSpec, 0) || linkSpec.port < 0)
        return std::nullopt;
    return linkSpec;
}

std::optional<std::string> narrowLinkText(const char16_t *text) {
    if (!text)
        return std::nullopt;
    std::string narrow;
    for (; *text; ++text) {
        if (*text >= 0x80 || narrow.size() == kMaxLinkText)
            return std::nullopt;
        narrow.push_back(static_cast<char>(*text));
    }
    return narrow;
}

bool isProfileName(std::string_view name) {
    if (name.empty() || name.size() > 64 || name.front() == '.')
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
    });
}

} // namespace rack
