#include "refusal.h"

#include "link_text_fault.h"
#include "system_facts.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace rack::refusal {

namespace {

std::string withUnit(float value, const ModuleType &type, bool sign) {
    std::string text = sign && value > 0 ? "+" : "";
    return text + number(value) + " " + std::string(type.unit);
}

std::string withError(std::string text, int error) {
    if (error == 0)
        return text;
    return text + ": " + system::errorText(error);
}

} // namespace

std::string number(float value) {
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, error == std::errc{} ? end : buffer);
}

std::string rangeText(const ModuleType &type) {
    // A range that reaches below zero shows its upper end signed too.
    bool signedRange = type.low < 0;
    return withUnit(type.low, type, signedRange) + words::kTo +
           withUnit(type.high, type, signedRange);
}

std::string slotOutsideRack(int slot, std::optional<int> lastSlot) {
    std::string text = "slot " + std::to_string(slot) + words::kOutsideTheRack;
    return lastSlot ? text + " (0 to " + std::to_string(*lastSlot) + ")" : text;
}

std::string notTheRackMap(std::string_view link) {
    return ", and " + std::string(link) +
           " shows no module in the rack's register map below it: if it is another maker's "
           "device, " +
           words::kNameItsProfile + ", ,profile=NAME (trelvik-rack profiles lists them)";
}

std::string emptySlot(int slot) {
    return "slot " + std::to_string(slot) + words::kIsEmpty;
}

std::string unreadableIdentity(int slot, const std::string &what) {
    return "slot " + std::to_string(slot) +
           " answers an identity this library cannot read: " + what;
}

std::string wrongChannelCount(int slot, const ModuleType &type, int total) {
    return "the module in slot " + std::to_string(slot) + words::kHas +
           std::to_string(type.channels) + words::kChannels + ", not " + std::to_string(total);
}

std::string channelOutside(int channel, int total) {
    return "channel " + std::to_string(channel) + " is outside 0 to " + std::to_string(total - 1);
}

std::string valueOutside(float value, const ModuleType &type) {
    if (std::isnan(value))
        return std::string("the value is not a number; ") + words::kTheRangeIs + rangeText(type);
    return withUnit(value, type, false) + words::kIsOutside + rangeText(type);
}

std::string inSafeState(int slot, std::optional<std::chrono::system_clock::time_point> since) {
    std::string when;
    if (since) {
        std::optional<std::tm> local =
            system::localTime(std::chrono::system_clock::to_time_t(*since));
        char text[16];
        if (local && std::strftime(text, sizeof text, "%H:%M:%S", &*local))
            when = std::string(" since ") + text;
    }
    return "module in slot " + std::to_string(slot) + words::kInItsSafeState + when +
           " (watchdog expired): writes refused until Reset WDT";
}

std::string badWatchdogConfig(int enable, int timeout, int mode) {
    if (mode != 0)
        return "watchdog mode " + std::to_string(mode) + " is not 0, the only mode";
    if (enable != 0 && enable != 1)
        return "watchdog enable " + std::to_string(enable) + " is neither 0 (off) nor 1 (on)";
    return "watchdog timeout " + std::to_string(timeout) +
           " is outside 0 to 65535 (tenths of a second; 0 switches the watchdog off)";
}

std::string noPlaceForResult() {
    return "no place was given for the result (a null pointer)";
}

std::string memoryNotStored(int error) {
    return withError("memory could not be stored", error);
}

std::string memoryNotRead(int error) {
    return withError("memory could not be read", error);
}

std::string handleNotOpen(uint32_t handle) {
    return "handle " + std::to_string(handle) + " is not open";
}

std::string tooManyLinks() {
    return "64 links are open already; a link must be closed first";
}

std::string notALinkText(std::string_view text) {
    return "\"" + std::string(text) + "\" names no link: " + linkTextFault(text);
}

std::string cannotConnect(std::string_view link, int error, int timeoutMs) {
    std::string name(link);
    if (error == ECONNREFUSED)
        return "connection refused by " + name;
    if (error == ETIMEDOUT || error == EINPROGRESS)
        return words::kNoAnswerFrom + name + " within " + std::to_string(timeoutMs) + " ms";
    return withError("cannot open " + name, error);
}

std::string linkFault(std::string_view link, int error, int timeoutMs, std::string_view what) {
    std::string name(link);
    if (error == ETIMEDOUT || error == 0)
        return words::kNoAnswerFrom + name + " within " + std::to_string(timeoutMs) + " ms";
    if (error == ECONNRESET || error == EPIPE || error == ECONNREFUSED || error == EBADF ||
        error == ENOTCONN)
        return words::kConnectionTo + name + " lost";
    return words::kNoUsableAnswerFrom + name + ": " + std::string(what);
}

std::string notModbus(std::string_view link) {
    return std::string(link) + " answered with something that is not Modbus";
}

std::string hostNotFound(std::string_view host) {
    return "cannot find the address of " + std::string(host);
}

std::string answeredWithException(std::string_view link, int exception, int unit) {
    const std::string unitText = std::to_string(unit);
    std::string meaning;
    switch (exception) {
    case 1:
        meaning = "the device does not know the function asked for";
        break;
    case 2:
        meaning = "the address is not in the device's register map";
        break;
    case 3:
        meaning = "the device does not take the value or count sent";
        break;
    case 4:
        meaning = "the device failed while carrying out the request";
        break;
    case 5:
        meaning = "the device took the request and is still working on it";
        break;
    case 6:
        meaning = "the device is busy with a longer request";
        break;
    case 8:
        meaning = "the device found a fault in its memory";
        break;
    case 10:
        meaning = "the gateway has no path to unit " + unitText;
        break;
    case 11:
        meaning =
            "the gateway got no answer from unit " + unitText + " (is the unit identifier right?)";
        break;
    default:
        meaning = "an exception the Modbus protocol does not define";
        break;
    }
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(exception) & 0xFFu);
    return std::string(link) + words::kAnsweredWithException + std::to_string(exception) + " (" +
           hex + "): " + meaning;
}

} // namespace rack::refusal
