#include "host_range.h"

#include "tool_arguments.h"

namespace rack_tool {

std::string dotted(uint32_t address) {
    return std::to_string(address >> 24) + "." + std::to_string(address >> 16 & 0xFF) + "." +
           std::to_string(address >> 8 & 0xFF) + "." + std::to_string(address & 0xFF);
}

std::optional<HostRange> hostRange(std::string_view text, std::string &problem) {
    if (text.rfind("tcp:", 0) != 0 || text.find('/') == std::string_view::npos)
        return std::nullopt;
    text.remove_prefix(4);
    HostRange range;
    size_t slash = text.find('/');
    std::string_view address = text.substr(0, slash), rest = text.substr(slash + 1);
    size_t colon = rest.find(':');
    std::optional<long long> bits = wholeInteger(rest.substr(0, colon));
    if (colon != std::string_view::npos) {
        std::optional<long long> port = wholeInteger(rest.substr(colon + 1));
        if (!port || *port < 1 || *port > 65535)
            return problem = "not a port: " + std::string(rest.substr(colon + 1)), std::nullopt;
        range.port = static_cast<int>(*port);
    }
    uint32_t base = 0;
    int parts = 0;
    for (std::string_view part : splitFields(address, '.')) {
        std::optional<long long> byte = wholeInteger(part);
        if (!byte || *byte < 0 || *byte > 255 || part.empty() || part[0] == '+')
            return problem = "not an IPv4 address: " + std::string(address), std::nullopt;
        base = base << 8 | static_cast<uint32_t>(*byte);
        ++parts;
    }
    if (parts != 4)
        return problem = "not an IPv4 address: " + std::string(address), std::nullopt;
    if (!bits || *bits < 16 || *bits > 32)
        return problem = "a range of /16 to /32, not /" + std::string(rest.substr(0, colon)),
               std::nullopt;
    const uint32_t mask = *bits == 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> *bits);
    range.first = base & mask;
    range.last = range.first | ~mask;
    // The network's and the broadcast address are no hosts.
    if (*bits <= 30) {
        ++range.first;
        --range.last;
    }
    return range;
}

} // namespace rack_tool
