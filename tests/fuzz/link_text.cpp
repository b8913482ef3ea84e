// Any bytes as the text that names a link: parseLinkText accepts only what
// its forms allow, and what it accepts, written out again in full, reads
// back as the same link. The same bytes as UTF-16 go through the narrowing
// that uart_Open's text takes first.
#include "fuzz_check.h"

#include "link_text.h"
#include "profile_reader.h"

namespace {

bool IsHostCharacter(char c, bool ipv6) {
    if (c >= '0' && c <= '9')
        return true;
    if (ipv6)
        return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '_';
}

void CheckFields(const rack::LinkSpec &linkSpec) {
    if (!linkSpec.profile.empty())
        FUZZ_CHECK(rack::isProfileName(linkSpec.profile));
    if (linkSpec.timeoutMs)
        FUZZ_CHECK(*linkSpec.timeoutMs >= 1 && *linkSpec.timeoutMs <= 60000);
    if (linkSpec.unit)
        FUZZ_CHECK(*linkSpec.unit >= rack::kLowestUnit && *linkSpec.unit <= rack::kHighestUnit);
    switch (linkSpec.kind) {
    case rack::LinkSpec::Kind::Builtin:
        FUZZ_CHECK(linkSpec == rack::LinkSpec{});
        break;
    case rack::LinkSpec::Kind::Tcp:
    case rack::LinkSpec::Kind::RtuOverTcp: {
        FUZZ_CHECK(!linkSpec.host.empty() && linkSpec.host.size() <= 253);
        const bool ipv6 = linkSpec.host.find(':') != std::string::npos;
        for (char c : linkSpec.host)
            FUZZ_CHECK(IsHostCharacter(c, ipv6));
        FUZZ_CHECK(linkSpec.port >= 1 && linkSpec.port <= 65535);
        break;
    }
    case rack::LinkSpec::Kind::Rtu:
        FUZZ_CHECK(!linkSpec.device.empty());
        for (char c : linkSpec.device)
            FUZZ_CHECK(c > ' ' && c < 0x7F && c != ',');
        FUZZ_CHECK(linkSpec.baud >= 50 && linkSpec.baud <= 4000000);
        FUZZ_CHECK(linkSpec.parity == 'N' || linkSpec.parity == 'E' || linkSpec.parity == 'O');
        FUZZ_CHECK(linkSpec.dataBits >= 5 && linkSpec.dataBits <= 8);
        FUZZ_CHECK(linkSpec.stopBits == 1 || linkSpec.stopBits == 2);
        break;
    }
}

// The link with every setting written out.
std::string FullText(const rack::LinkSpec &linkSpec) {
    std::string text;
    switch (linkSpec.kind) {
    case rack::LinkSpec::Kind::Builtin:
        return "builtin";
    case rack::LinkSpec::Kind::Tcp:
    case rack::LinkSpec::Kind::RtuOverTcp:
        text = linkSpec.kind == rack::LinkSpec::Kind::Tcp ? "tcp:" : "rtuovertcp:";
        text += linkSpec.host.find(':') != std::string::npos ? "[" + linkSpec.host + "]"
                                                             : linkSpec.host;
        text += ":" + std::to_string(linkSpec.port);
        break;
    case rack::LinkSpec::Kind::Rtu:
        text = "rtu:" + linkSpec.device + "," + std::to_string(linkSpec.baud) + "," +
               linkSpec.parity + "," + std::to_string(linkSpec.dataBits) + "," +
               std::to_string(linkSpec.stopBits);
        break;
    }
    if (!linkSpec.profile.empty())
        text += ",profile=" + linkSpec.profile;
    if (linkSpec.unit)
        text += ",unit=" + std::to_string(*linkSpec.unit);
    if (linkSpec.timeoutMs)
        text += ",timeout=" + std::to_string(*linkSpec.timeoutMs);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (std::optional<rack::LinkSpec> linkSpec = rack::parseLinkText(text)) {
        FUZZ_CHECK(size <= rack::kMaxLinkText);
        CheckFields(*linkSpec);
        std::optional<rack::LinkSpec> again = rack::parseLinkText(FullText(*linkSpec));
        FUZZ_CHECK(again && again->portGiven == (again->kind == rack::LinkSpec::Kind::Tcp ||
                                                 again->kind == rack::LinkSpec::Kind::RtuOverTcp));
        FUZZ_CHECK(again->serialFieldsGiven == (again->kind == rack::LinkSpec::Kind::Rtu ? 4 : 0));
        // Written out in full, every setting is given.
        again->portGiven = linkSpec->portGiven;
        again->serialFieldsGiven = linkSpec->serialFieldsGiven;
        FUZZ_CHECK(*again == *linkSpec);
    }

    std::u16string units = fuzz::Utf16Units(data, size);
    units = units.substr(0, units.find(u'\0'));
    if (std::optional<std::string> narrow = rack::narrowLinkText(units.c_str())) {
        FUZZ_CHECK(narrow->size() == units.size() && narrow->size() <= rack::kMaxLinkText);
        for (size_t i = 0; i < units.size(); ++i)
            FUZZ_CHECK(units[i] < 0x80 && (*narrow)[i] == static_cast<char>(units[i]));
    } else {
        bool wide = units.size() > rack::kMaxLinkText;
        for (char16_t unit : units)
            wide = wide || unit >= 0x80;
        FUZZ_CHECK(wide);
    }
    return 0;
}
