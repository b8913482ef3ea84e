// Any bytes as the text that names a link: parseLinkText accepts only what
// its forms allow, and what it accepts, written out again in full, reads
// back as the same link. The same bytes as UTF-16 go through the narrowing
// that uart_Open's text takes first.
#include "fuzz_check.h"

#include "link_text.h"

namespace {

bool IsHostCharacter(char c, bool ipv6) {
    if (c >= '0' && c <= '9')
        return true;
    if (ipv6)
        return (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' || c == '_';
}

void CheckFields(const rack::LinkSpec &spec) {
    if (spec.timeoutMs)
        FUZZ_CHECK(*spec.timeoutMs >= 1 && *spec.timeoutMs <= 60000);
    switch (spec.kind) {
    case rack::LinkSpec::Kind::Builtin:
        FUZZ_CHECK(spec == rack::LinkSpec{});
        break;
    case rack::LinkSpec::Kind::Tcp: {
        FUZZ_CHECK(!spec.host.empty() && spec.host.size() <= 253);
        const bool ipv6 = spec.host.find(':') != std::string::npos;
        for (char c : spec.host)
            FUZZ_CHECK(IsHostCharacter(c, ipv6));
        FUZZ_CHECK(spec.port >= 1 && spec.port <= 65535);
        break;
    }
    case rack::LinkSpec::Kind::Rtu:
        FUZZ_CHECK(!spec.device.empty());
        for (char c : spec.device)
            FUZZ_CHECK(c > ' ' && c < 0x7F && c != ',');
        FUZZ_CHECK(spec.baud >= 50 && spec.baud <= 4000000);
        FUZZ_CHECK(spec.parity == 'N' || spec.parity == 'E' || spec.parity == 'O');
        FUZZ_CHECK(spec.dataBits >= 5 && spec.dataBits <= 8);
        FUZZ_CHECK(spec.stopBits == 1 || spec.stopBits == 2);
        break;
    }
}

// The link with every setting written out.
std::string FullText(const rack::LinkSpec &spec) {
    std::string text;
    switch (spec.kind) {
    case rack::LinkSpec::Kind::Builtin:
        return "builtin";
    case rack::LinkSpec::Kind::Tcp:
        text = spec.host.find(':') != std::string::npos ? "tcp:[" + spec.host + "]"
                                                        : "tcp:" + spec.host;
        text += ":" + std::to_string(spec.port);
        break;
    case rack::LinkSpec::Kind::Rtu:
        text = "rtu:" + spec.device + "," + std::to_string(spec.baud) + "," + spec.parity + "," +
               std::to_string(spec.dataBits) + "," + std::to_string(spec.stopBits);
        break;
    }
    if (spec.timeoutMs)
        text += ",timeout=" + std::to_string(*spec.timeoutMs);
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    if (std::optional<rack::LinkSpec> spec = rack::parseLinkText(text)) {
        FUZZ_CHECK(size <= rack::kMaxLinkText);
        CheckFields(*spec);
        std::optional<rack::LinkSpec> again = rack::parseLinkText(FullText(*spec));
        FUZZ_CHECK(again && *again == *spec);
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
