#include "bus_sweep.h"

#include "modbus_connection.h"
#include "profile.h"
#include "profile_reader.h"
#include "profile_names.h"

#include <algorithm>

namespace rack_tool {

namespace {

using Outcome = rack::ModbusExchange::Outcome;

constexpr int kPathUnavailable = 0x0A;
constexpr int kTargetFailed = 0x0B;
// A one-register read: eight bytes out, seven back, and the silence of
// three and a half characters after each.
constexpr int kProbeCharacters = 8 + 7 + 7;
// What a device's turnaround may be, over the slowest one measured.
constexpr int kTurnaroundMargin = 3;

const uint8_t kProbe[] = {0x03, 0x00, 0x00, 0x00, 0x01};
const uint8_t kBasicIdentification[] = {0x2B, 0x0E, 0x01, 0x00};

// The basic objects (vendor, product code, revision) of an answer to
// 0x2B/0x0E; nothing for one that is not whole.
std::optional<std::vector<std::string>> identificationObjects(const std::vector<uint8_t> &pdu) {
    if (pdu.size() < 7 || pdu[1] != 0x0E)
        return std::nullopt;
    std::vector<std::string> objects(3);
    size_t at = 7;
    for (int object = 0; object < pdu[6]; ++object) {
        if (at + 2 > pdu.size() || at + 2 + pdu[at + 1] > pdu.size())
            return std::nullopt;
        const uint8_t id = pdu[at];
        const size_t length = pdu[at + 1];
        if (id < objects.size())
            objects[id].assign(pdu.begin() + static_cast<long>(at + 2),
                               pdu.begin() + static_cast<long>(at + 2 + length));
        at += 2 + length;
    }
    return objects;
}

bool registerHolds(rack::ModbusConnection &connection, int address, int value) {
    uint16_t word = 0;
    return connection.read(address, 1, &word) && word == value;
}

bool identityHolds(rack::ModbusConnection &connection, const rack::Profile &profile,
                   const FoundDevice &device) {
    const rack::ProfileIdentity &identity = profile.identity;
    const std::vector<std::string> none;
    const std::vector<std::string> &objects = device.identification.value_or(none);
    if (!identity.vendor.empty() && (objects.empty() || objects[0] != identity.vendor))
        return false;
    if (!identity.productCode.empty() && (objects.empty() || objects[1] != identity.productCode))
        return false;
    for (const rack::ProfileWrite &nameplate : identity.registers)
        if (!registerHolds(connection, nameplate.address, nameplate.value))
            return false;
    return !identity.ownAddress || registerHolds(connection, *identity.ownAddress, device.unit);
}

// The link text for the device with this profile: the rack's own map needs
// none named, and the unit where it is not the map's; a device whose slot
// is its unit is reached at every unit of the profile's.
std::string proposedLink(const std::string &base, const rack::Profile &profile, int unit) {
    std::string link = base;
    if (profile.name != "trelvik")
        link += ",profile=" + profile.name;
    if (profile.slots != rack::Profile::Slots::UnitId && unit != profile.unit)
        link += ",unit=" + std::to_string(unit);
    return link;
}

} // namespace

const char *presenceName(Presence presence) {
    switch (presence) {
    case Presence::Answered:
        return "answered";
    case Presence::Exception:
        return "exception";
    case Presence::Absent:
        return "absent";
    case Presence::Silent:
        break;
    }
    return "silent";
}

std::chrono::microseconds ProbeTiming::serialWire(const LineSetting &line) {
    const int64_t bits = 1 + 8 + (line.parity == 'N' ? 0 : 1) + 1;
    return std::chrono::microseconds(kProbeCharacters * bits * 1000000 / line.baud);
}

int ProbeTiming::timeoutMs() const {
    const auto turnaround =
        std::chrono::ceil<std::chrono::milliseconds>(kTurnaroundMargin * slowest_);
    const int allowance = std::clamp(static_cast<int>(turnaround.count()), floorMs_, capMs_);
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wire_).count()) +
           allowance;
}

int ProbeTiming::mostMs() const {
    return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wire_).count()) + capMs_;
}

void ProbeTiming::measured(std::chrono::steady_clock::duration roundTrip) {
    auto turnaround = std::chrono::duration_cast<std::chrono::microseconds>(roundTrip) - wire_;
    slowest_ = std::max(slowest_, turnaround);
}

std::optional<std::vector<FoundDevice>> sweepUnits(const UnitSweep &sweep, SweepCounts &counts,
                                                   std::string &problem) {
    std::vector<FoundDevice> found;
    std::vector<uint8_t> answer;
    for (int unit : sweep.units) {
        if (sweep.progress)
            sweep.progress(sweep.where, unit, found.size());
        sweep.connection.setTimeoutMs(sweep.timing.timeoutMs());
        if (!sweep.connection.setUnit(unit)) {
            problem = "unit " + std::to_string(unit) + " cannot be addressed";
            return std::nullopt;
        }
        const auto start = std::chrono::steady_clock::now();
        const Outcome outcome = sweep.connection.ask(kProbe, sizeof kProbe, answer);
        const int exception = sweep.connection.lastException();
        if (outcome == Outcome::Lost) {
            problem = sweep.connection.lastFault(sweep.where);
            return std::nullopt;
        }
        if (outcome == Outcome::Answered || outcome == Outcome::Exception)
            sweep.timing.measured(std::chrono::steady_clock::now() - start);
        if (outcome == Outcome::Exception &&
            (exception == kPathUnavailable || exception == kTargetFailed)) {
            ++counts.absent;
        } else if (outcome == Outcome::Answered || outcome == Outcome::Exception) {
            FoundDevice device;
            device.unit = unit;
            device.answer = outcome == Outcome::Answered ? Presence::Answered : Presence::Exception;
            device.exception = outcome == Outcome::Exception ? exception : 0;
            ++(outcome == Outcome::Answered ? counts.answered : counts.exception);
            found.push_back(std::move(device));
        } else {
            // No answer, or none that was a whole answer from this unit:
            // nobody is reported there.
            ++counts.silent;
        }
    }
    return found;
}

void identifyDevice(rack::ModbusConnection &connection, const std::vector<rack::Profile> &profiles,
                    const std::string &base, int slowMs, FoundDevice &device) {
    // An answer to Read Device Identification may fill a whole frame.
    const int probeMs = connection.timeoutMs();
    connection.setTimeoutMs(std::max(probeMs, slowMs));
    connection.setUnit(device.unit);
    std::vector<uint8_t> answer;
    if (connection.ask(kBasicIdentification, sizeof kBasicIdentification, answer) ==
        Outcome::Answered)
        device.identification = identificationObjects(answer);
    for (const rack::Profile &profile : profiles) {
        if (!identityHolds(connection, profile, device))
            continue;
        device.profiles.push_back(profile.name);
        if (device.link.empty())
            device.link = proposedLink(base, profile, device.unit);
    }
    connection.setTimeoutMs(probeMs);
}

std::vector<rack::Profile> identifiableProfiles() {
    std::vector<rack::Profile> profiles;
    for (const std::string &name : profileNames()) {
        rack::ProfileReading reading = rack::findProfile(name);
        if (reading.profile && !reading.profile->identity.empty())
            profiles.push_back(std::move(*reading.profile));
    }
    return profiles;
}

} // namespace rack_tool
