#include "link_text_fault.h"

#include "link_text.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace rack {

namespace {

constexpr std::string_view kForms = "builtin, tcp:HOST[:PORT], rtuovertcp:HOST[:PORT] or "
                                    "rtu:DEVICE[,BAUD[,PARITY[,DATA[,STOP]]]]";
constexpr std::string_view kOptions =
    "a link takes ,profile=NAME, then ,unit=N, then ,timeout=MS, each once";

struct Field {
    std::string_view text;
    size_t at; // 0-based, in the whole text
};

std::vector<Field> splitFields(std::string_view text, size_t offset) {
    std::vector<Field> fields;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        fields.push_back({text.substr(start, comma - start), offset + start});
        if (comma == std::string_view::npos)
            return fields;
        start = comma + 1;
    }
}

std::string located(const Field &field, std::string_view what) {
    return "\"" + std::string(field.text) + "\" at character " + std::to_string(field.at + 1) +
           " " + std::string(what);
}

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

bool isWhole(std::string_view text, long low, long high) {
    if (text.empty() || text.size() > 9 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    long value = std::stol(std::string(text));
    return value >= low && value <= high;
}

// The options after the address or the line settings: each name=value, each
// once, in the order profile, unit, timeout.
std::string optionFault(const std::vector<Field> &options) {
    constexpr std::string_view kNames[] = {"profile", "unit", "timeout"};
    int last = -1; // the place in kNames of the option before
    for (const Field &field : options) {
        size_t equals = field.text.find('=');
        std::string_view name = field.text.substr(0, equals);
        std::string_view value =
            equals == std::string_view::npos ? std::string_view() : field.text.substr(equals + 1);
        if (equals == std::string_view::npos)
            return located(field, std::string("is no option: ") + std::string(kOptions));
        const auto *known = std::find(std::begin(kNames), std::end(kNames), name);
        if (known == std::end(kNames)) {
            std::string small = lower(name);
            if (std::find(std::begin(kNames), std::end(kNames), small) != std::end(kNames))
                return located(field, "is written in capitals: option names are in small "
                                      "letters (" +
                                          small + "=)");
            return located(field, std::string("is no option: ") + std::string(kOptions));
        }
        const int place = static_cast<int>(known - std::begin(kNames));
        if (place == last)
            return located(field, "gives " + std::string(name) + "= twice: a link takes one");
        if (place < last)
            return located(field, "comes after " + std::string(kNames[last]) +
                                      "=: " + std::string(kOptions));
        last = place;
        if (name == "profile" && !isProfileName(value))
            return located(field, "is no profile name: 1 to 64 of a-z, 0-9, '-', '_' and "
                                  "'.', not starting with '.' (trelvik-rack profiles lists "
                                  "them)");
        if (name == "unit" && !isWhole(value, 1, 247))
            return located(field, "is no unit: a slave address from 1 to 247");
        if (name == "timeout" && !isWhole(value, 1, 60000))
            return located(field, "is no timeout: whole milliseconds from 1 to 60000");
    }
    return "";
}

std::string tcpFault(const Field &address) {
    std::string_view text = address.text;
    if (text.empty())
        return located(address, "names no host: tcp:HOST[:PORT]");
    std::string_view port;
    if (text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string_view::npos)
            return located(address, "opens an IPv6 address with '[' and never closes it");
        std::string_view rest = text.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return located(address, "has text after its IPv6 address that is no :PORT");
        port = rest.empty() ? rest : rest.substr(1);
        if (!rest.empty() && port.empty())
            return located(address, "ends in ':' without a port");
    } else {
        size_t colon = text.find(':');
        if (colon != std::string_view::npos) {
            port = text.substr(colon + 1);
            if (port.empty())
                return located(address, "ends in ':' without a port");
            if (port.find(':') != std::string_view::npos)
                return located(address, "has more than one ':': an IPv6 address goes in "
                                        "brackets, tcp:[::1]:502");
        }
        std::string_view host = text.substr(0, colon);
        if (host.empty())
            return located(address, "names no host: tcp:HOST[:PORT]");
        if (host.size() > 253)
            return located(address, "names a host longer than 253 characters");
        if (!std::all_of(host.begin(), host.end(), [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ||
                       c == '_';
            }))
            return located(address, "is no host name: letters, digits, '.', '-' and '_'");
    }
    if (!port.empty() && !isWhole(port, 1, 65535))
        return located(address, "has a port that is none: a whole number from 1 to 65535");
    if (text.front() == '[')
        return located(address, "is no IPv6 address: hex digits, ':' and '.' in brackets");
    return "";
}

std::string rtuFault(const std::vector<Field> &fields, size_t &options) {
    const Field &device = fields.front();
    if (device.text.empty())
        return located(device, "names no serial device: rtu:DEVICE, such as rtu:/dev/ttyUSB0");
    if (!std::all_of(device.text.begin(), device.text.end(),
                     [](char c) { return c > ' ' && c < 0x7f; }))
        return located(device, "is no device path: printable ASCII without spaces");
    options = 1;
    for (; options < fields.size() && fields[options].text.find('=') == std::string_view::npos;
         ++options) {
        const Field &field = fields[options];
        switch (options) {
        case 1:
            if (!isWhole(field.text, 50, 4000000))
                return located(field, "is no baud rate: a whole number from 50 to 4000000");
            break;
        case 2:
            if (field.text != "N" && field.text != "E" && field.text != "O")
                return located(field, "is no parity: N, E or O");
            break;
        case 3:
            if (!isWhole(field.text, 5, 8))
                return located(field, "is no number of data bits: 5 to 8");
            break;
        case 4:
            if (!isWhole(field.text, 1, 2))
                return located(field, "is no number of stop bits: 1 or 2");
            break;
        default:
            return located(field, "is one line setting too many: rtu:DEVICE,BAUD,PARITY,DATA,STOP");
        }
    }
    return "";
}

} // namespace

std::string linkTextFault(std::string_view text) {
    if (parseLinkText(text))
        return "";
    if (text.empty())
        return "the text is empty: a link is " + std::string(kForms);
    if (text.size() > kMaxLinkText)
        return "the text is longer than " + std::to_string(kMaxLinkText) +
               " characters, which no link is";
    std::string_view kind =
        text.substr(0, text.find(':') == std::string_view::npos ? text.size() : text.find(':') + 1);
    if (kind != "tcp:" && kind != "rtu:" && kind != "rtuovertcp:") {
        std::string small = lower(kind);
        if (small == "tcp:" || small == "rtu:" || small == "rtuovertcp:" || small == "builtin")
            return located({kind, 0}, "is written in capitals: write " + small);
        return located({kind, 0}, "is no kind of link: a link is " + std::string(kForms));
    }
    std::vector<Field> fields = splitFields(text.substr(kind.size()), kind.size());
    size_t options = 1;
    std::string fault = kind == "rtu:" ? rtuFault(fields, options) : tcpFault(fields.front());
    if (fault.empty())
        fault = optionFault(
            std::vector<Field>(fields.begin() + static_cast<long>(options), fields.end()));
    return fault.empty()
               ? "it is no link: a link is " + std::string(kForms) + "; " + std::string(kOptions)
               : fault;
}

} // namespace rack
