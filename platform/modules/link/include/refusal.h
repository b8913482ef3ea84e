// Why a module or the library refused a call, in the words the trace shows a
// technician. The built-in rack and the link to real modules give the same
// words for the same refusal.
//
// These words are also how trelvik-rack learns what a refusal means. The
// library exports its twelve functions and nothing else, so a call's reason
// leaves it only as the trace line the call wrote: the tool reads each of
// its calls' lines back (reason_trace.h, whether or not the configured trace
// can be written) and reacts to the phrases in `words` below, which the
// refusals here and the profile links' are made of and which the tool looks
// for (module_facts.cpp). A refusal reworded without them is one the tool no
// longer understands; refusal_words_test.cpp has each made by the library
// and read back by the tool.
#pragma once

#include "rack_layout.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rack::refusal {

namespace words {
// A slot that holds no module, or is no slot: "slot 8 is outside the rack
// (0 to 7)", "slot 5 is empty", and a profile's "there is no module at
// position 3: ..." and "slot 0 is no Modbus address of this device (1 to
// 247)", a number below the first being no slot at all.
inline constexpr char kOutsideTheRack[] = " is outside the rack";
inline constexpr char kNameItsProfile[] = "name its profile in the link";
inline constexpr char kNoModuleAtPosition[] = "there is no module at position ";
inline constexpr char kSlotIsNo[] = " is no ";
inline constexpr char kIsEmpty[] = " is empty";
// The module's true channel count: "the module in slot 2 has 8 channels,
// not 0".
inline constexpr char kHas[] = " has ";
inline constexpr char kChannels[] = " channels";
// A value's range: "12.5 V is outside -10 V to +10 V", "the value is not a
// number; the range is 0 mA to 20 mA".
inline constexpr char kIsOutside[] = " is outside ";
inline constexpr char kTheRangeIs[] = "the range is ";
inline constexpr char kTo[] = " to ";
// A module whose watchdog expired.
inline constexpr char kInItsSafeState[] = " is in its safe state";
// The link or the device failed, rather than what the call asked.
inline constexpr char kNoAnswerFrom[] = "no answer from ";
inline constexpr char kConnectionTo[] = "connection to ";
inline constexpr char kNoUsableAnswerFrom[] = "no usable answer from ";
inline constexpr char kAnsweredWithException[] = " answered with Modbus exception ";
} // namespace words

// `lastSlot` is the rack's highest slot, when known.
std::string slotOutsideRack(int slot, std::optional<int> lastSlot = kSlotCount - 1);
// Added to a slot outside the rack where no slot below it holds a module:
// another maker's device, most likely, whose profile the link does not name.
std::string notTheRackMap(std::string_view link);
std::string emptySlot(int slot);
// `what`: what the identity holds that no module of the map has.
std::string unreadableIdentity(int slot, const std::string &what);
std::string wrongChannelCount(int slot, const ModuleType &type, int total);
std::string channelOutside(int channel, int total);
// NaN and the infinities as well as numbers past either end.
std::string valueOutside(float value, const ModuleType &type);
// `since` is when the watchdog expired, as wall-clock time, when known.
std::string inSafeState(int slot,
                        std::optional<std::chrono::system_clock::time_point> since = std::nullopt);
std::string badWatchdogConfig(int enable, int timeout, int mode);
std::string noPlaceForResult();
// `error` is the errno of the failed store, 0 when none was left.
std::string memoryNotStored(int error);
std::string memoryNotRead(int error);
std::string handleNotOpen(uint32_t handle);
std::string tooManyLinks();
std::string notALinkText(std::string_view text);
// The link could not be opened: `error` is the errno its connection left.
std::string cannotConnect(std::string_view link, int error, int timeoutMs);
// No usable answer on an open link: `error` is the errno the transaction
// left (0 if none), `what` the words for any other fault than a timeout or a
// lost connection.
std::string linkFault(std::string_view link, int error, int timeoutMs, std::string_view what);
// Bytes came back that are no Modbus answer at all (another protocol, a
// broken frame), as against no answer.
std::string notModbus(std::string_view link);
// A TCP link's host name that has no address.
std::string hostNotFound(std::string_view host);
// The device refused with a Modbus exception that says nothing more: its
// number, decimal and hex, and what it means in words ("... exception 11
// (0x0B): the gateway got no answer from unit 3"); `unit` is the unit
// identifier the request was sent to.
std::string answeredWithException(std::string_view link, int exception, int unit);

// A number as the trace writes it: the shortest text that reads back the
// same float ("2.5", "12.345", "-inf", "nan").
std::string number(float value);
// "-10 V to +10 V", "0 mA to 20 mA".
std::string rangeText(const ModuleType &type);

} // namespace rack::refusal
