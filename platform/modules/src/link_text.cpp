#include "link_text.h"

#include "home_directory.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rack {

namespace {

// Longer than any host name or device path; a longer text is not a link.
constexpr size_t kMaxLinkText = 1024;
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
bool parseTcpAddress(std::string_view address, LinkSpec &spec) {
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
    if (!port.empty() && !parseInteger(port, 1, 65535, spec.port))
        return false;
    spec.host = host;
    return true;
}

bool parseRtuField(size_t index, std::string_view field, LinkSpec &spec) {
    switch (index) {
    case 0:
        return parseInteger(field, 50, 4000000, spec.baud);
    case 1:
        if (field != "N" && field != "E" && field != "O")
            return false;
        spec.parity = field.front();
        return true;
    case 2:
        return parseInteger(field, 5, 8, spec.dataBits);
    case 3:
        return parseInteger(field, 1, 2, spec.stopBits);
    default:
        return false;
    }
}

bool isDevicePathCharacter(char c) {
    return c > ' ' && c < 0x7f && c != ',';
}

// Splits off the ",timeout=MS" option, the last field when it is there.
bool takeTimeout(std::string_view &text, LinkSpec &spec) {
    constexpr std::string_view kOption = ",timeout=";
    size_t at = text.rfind(kOption);
    if (at == std::string_view::npos)
        return true;
    int timeout = 0;
    if (!parseInteger(text.substr(at + kOption.size()), 1, kMaxTimeoutMs, timeout))
        return false;
    spec.timeoutMs = timeout;
    text = text.substr(0, at);
    return true;
}

// The first line of a small regular file; a FIFO or device in its place is
// not waited on and counts as no file.
std::string firstLine(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return {};
    std::string line;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        char buffer[kMaxLinkText + 1];
        ssize_t count;
        do {
            count = read(fd, buffer, sizeof buffer);
        } while (count < 0 && errno == EINTR);
        if (count > 0)
            line.assign(buffer, static_cast<size_t>(count));
    }
    close(fd);
    line = line.substr(0, line.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

} // namespace

std::optional<LinkSpec> parseLinkText(std::string_view text) {
    LinkSpec spec;
    if (text.size() > kMaxLinkText)
        return std::nullopt;
    if (text == "builtin")
        return spec;
    if (text.starts_with("tcp:")) {
        spec.kind = LinkSpec::Kind::Tcp;
        text.remove_prefix(4);
        if (!takeTimeout(text, spec) || !parseTcpAddress(text, spec))
            return std::nullopt;
        return spec;
    }
    if (text.starts_with("rtu:")) {
        spec.kind = LinkSpec::Kind::Rtu;
        text.remove_prefix(4);
        if (!takeTimeout(text, spec))
            return std::nullopt;
        size_t comma = text.find(',');
        spec.device = text.substr(0, comma);
        if (spec.device.empty())
            return std::nullopt;
        for (char c : spec.device) {
            if (!isDevicePathCharacter(c))
                return std::nullopt;
        }
        for (size_t index = 0; comma != std::string_view::npos; ++index) {
            text.remove_prefix(comma + 1);
            comma = text.find(',');
            if (!parseRtuField(index, text.substr(0, comma), spec))
                return std::nullopt;
        }
        return spec;
    }
    return std::nullopt;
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

std::string linkFilePath() {
    // The XDG base directory rules ignore a relative path.
    if (const char *config = std::getenv("XDG_CONFIG_HOME"); config && config[0] == '/')
        return std::string(config) + "/trelvik/link";
    std::string home = homeDirectory();
    return home.empty() ? std::string() : home + "/.config/trelvik/link";
}

std::string defaultLinkText() {
    if (const char *link = std::getenv("TRELVIK_LINK"); link && *link)
        return link;
    if (std::string path = linkFilePath(); !path.empty()) {
        if (std::string line = firstLine(path); !line.empty())
            return line;
    }
    return "builtin";
}

} // namespace rack
