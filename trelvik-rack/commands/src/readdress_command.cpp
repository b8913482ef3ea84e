// trelvik-rack readdress: gives a device on a bus a new unit address, where
// its profile names the register that holds it. It speaks Modbus itself,
// through the client room: the twelve calls have no address to change.
#include "chosen_link.h"
#include "modbus_connection.h"
#include "profile.h"
#include "profile_link.h"
#include "profile_reader.h"
#include "subcommands.h"
#include "tool_arguments.h"
#include "visible_text.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace rack_tool {

namespace {

constexpr const char *kUsage = "trelvik-rack readdress OLD NEW [--link LINK]\n";
constexpr const char *kHelp =
    "Gives the device at unit address OLD the address NEW, on a link whose\n"
    "profile names the register that holds it (the Waveshare modules' 0x4000):\n"
    "it checks that OLD answers and NEW does not, writes the register, and reads\n"
    "it back at NEW. A device whose profile names no such register is refused\n"
    "with the reason.\n";

int refuse(const std::string &reason) {
    std::fprintf(stderr, "trelvik-rack: %s\n", visibleText(reason).c_str());
    return 1;
}

} // namespace

const SubcommandTexts readdressTexts = {kUsage, kHelp};

int readdressCommand(int argc, char **argv) {
    int status = 0;
    std::optional<Arguments> arguments = linkAndJsonArguments(argc, argv, kUsage, status);
    if (!arguments)
        return status;
    if (arguments->words.size() != 2 || arguments->has("--json"))
        return usageError("", kUsage);
    std::optional<long long> from = wholeInteger(arguments->words[0]);
    std::optional<long long> to = wholeInteger(arguments->words[1]);
    if (!from || !to)
        return usageError("not unit addresses: " + arguments->words[0] + " " + arguments->words[1],
                          kUsage);
    std::optional<ChosenLink> chosen = chooseLink(*arguments, kUsage, status);
    if (!chosen)
        return status;
    rack::LinkSpec linkSpec = chosen->parsedLink;
    if (linkSpec.kind == rack::LinkSpec::Kind::Builtin)
        return refuse("the built-in rack has no unit address to change");
    if (linkSpec.profile.empty())
        return refuse("the rack's own map keeps no unit address in a register: serve takes it "
                      "from --unit");
    rack::ProfileReading reading = rack::findProfile(linkSpec.profile);
    if (!reading.profile)
        return refuse(reading.errors.empty() ? "no such profile: " + linkSpec.profile
                                             : reading.errors.front().text());
    const rack::Profile &profile = *reading.profile;
    if (!profile.addressRegister)
        return refuse("profile " + profile.name +
                      " names no register for the device's address: set it as its manual says");
    if (*from < profile.firstSlot || *from > profile.lastSlot || *to < profile.firstSlot ||
        *to > profile.lastSlot || *from == *to)
        return usageError("two different addresses from " + std::to_string(profile.firstSlot) +
                              " to " + std::to_string(profile.lastSlot),
                          kUsage);
    rack::applyProfileDefaults(profile, linkSpec);
    const int old = static_cast<int>(*from), next = static_cast<int>(*to);
    const int reg = profile.addressRegister->address;

    std::unique_ptr<rack::ModbusConnection> connection = rack::ModbusConnection::open(linkSpec);
    if (!connection)
        return refuse("cannot open " + chosen->text + ": " + std::strerror(errno));
    uint16_t word = 0;
    if (!connection->setUnit(old) || !connection->read(reg, 1, &word))
        return refuse("unit " + std::to_string(old) + ": " + connection->lastFault(chosen->text));
    if (word != old)
        return refuse("unit " + std::to_string(old) + " holds " + std::to_string(word) +
                      " in its address register: it is not a " + profile.name);
    // Two devices at one address could never be told apart again.
    if (connection->setUnit(next) && connection->read(reg, 1, &word))
        return refuse("unit " + std::to_string(next) + " answers already");
    if (int exception = connection->lastException();
        exception != 0 && exception != 0x0A && exception != 0x0B)
        return refuse("unit " + std::to_string(next) + " answers already (with exception " +
                      std::to_string(exception) + ")");
    const uint16_t value = static_cast<uint16_t>(next);
    connection->setUnit(old);
    // The answer may be lost as the device moves: the read at the new
    // address tells whether it took.
    const bool written = connection->write(reg, 1, &value, rack::ModbusConnection::Repeat::Never);
    const std::string writeFault = written ? "" : connection->lastFault(chosen->text);
    if (!connection->setUnit(next) || !connection->read(reg, 1, &word) || word != next)
        return refuse("unit " + std::to_string(old) + " did not move to " + std::to_string(next) +
                      (written ? "" : ": " + writeFault));
    std::printf("unit %d is now unit %d (register 0x%04X of profile %s)\n", old, next, reg,
                visibleText(profile.name).c_str());
    return 0;
}

} // namespace rack_tool
