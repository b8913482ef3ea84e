#include "link_bus.h"

#include "link_text.h"
#include "profile_link.h"
#include "profile_reader.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

namespace rack_tool {

namespace {

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Windows names a port COM3 or \\.\COM3, in any case; elsewhere a device is
// a path, which may be a symbolic link to the device.
std::string serialDevice(const std::string &device) {
#ifdef _WIN32
    const std::string name = device.rfind("\\\\.\\", 0) == 0 ? device.substr(4) : device;
    return lowered(name);
#else
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(device, error);
    return error ? device : canonical.string();
#endif
}

} // namespace

std::optional<std::string> busOfLink(const std::string &linkText) {
    std::optional<rack::LinkSpec> link = rack::parseLinkText(linkText);
    if (!link)
        return std::nullopt;
    if (!link->profile.empty())
        if (const rack::ProfileReading reading = rack::findProfile(link->profile); reading.profile)
            rack::applyProfileDefaults(*reading.profile, *link);
    switch (link->kind) {
    case rack::LinkSpec::Kind::Builtin:
        return "builtin";
    case rack::LinkSpec::Kind::Rtu:
        return "rtu:" + serialDevice(link->device);
    case rack::LinkSpec::Kind::Tcp:
    case rack::LinkSpec::Kind::RtuOverTcp:
        // One host and port, whichever protocol the text speaks over it.
        return "tcp:" + lowered(link->host) + ":" + std::to_string(link->port);
    }
    return std::nullopt;
}

} // namespace rack_tool
