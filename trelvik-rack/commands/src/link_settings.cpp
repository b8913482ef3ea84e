#include "link_settings.h"

#include "modbus_connection.h"
#include "profile_link.h"
#include "profile_reader.h"

namespace rack_tool {

std::string linkSettingsText(const rack::LinkSpec &given, std::string &problem) {
    if (given.kind == rack::LinkSpec::Kind::Builtin)
        return "the built-in rack, inside this process";
    const std::string name = given.profile.empty() ? "trelvik" : given.profile;
    rack::ProfileReading reading = rack::findProfile(name);
    if (!reading.profile) {
        problem = reading.errors.empty() ? "no profile " + name : reading.errors.front().what;
        return "";
    }
    rack::LinkSpec link = given;
    rack::applyProfileDefaults(*reading.profile, link);
    const char *fromProfile = " (the profile's)";
    std::string text;
    if (link.kind == rack::LinkSpec::Kind::Tcp) {
        text = "Modbus TCP to " + link.host + " port " + std::to_string(link.port) +
               (given.portGiven ? "" : fromProfile);
    } else {
        auto part = [&](int field, const std::string &what) {
            return what + (given.serialFieldsGiven > field ? "" : fromProfile);
        };
        text =
            "Modbus RTU on " + link.device + ", " + part(0, std::to_string(link.baud) + " baud") +
            ", " + part(1, std::string("parity ") + link.parity) + ", " +
            part(2, std::to_string(link.dataBits) + " data bits") + ", " +
            part(3, std::to_string(link.stopBits) + " stop bit" + (link.stopBits > 1 ? "s" : ""));
    }
    text +=
        ", profile " + name + (given.profile.empty() ? " (the rack's own map, none named)" : "");
    text += ", response time " + std::to_string(rack::responseTimeoutMs(link)) + " ms" +
            (given.timeoutMs ? "" : " (the link's default)");
    return text;
}

bool deviceWideWatchdog(const rack::LinkSpec &link) {
    if (link.kind == rack::LinkSpec::Kind::Builtin || link.profile.empty())
        return false;
    rack::ProfileReading reading = rack::findProfile(link.profile);
    return reading.profile && reading.profile->watchdog.present &&
           reading.profile->watchdog.deviceWide;
}

} // namespace rack_tool
