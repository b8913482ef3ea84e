// What discover finds on a bus: every address asked with one read of
// holding register 0, classed by how it answered, and each device found
// identified by what it tells (Read Device Identification, the registers a
// profile names), with the link text that reaches it.
#pragma once

#include "link_text.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rack {
class ModbusConnection;
struct Profile;
} // namespace rack

namespace rack_tool {

// answered; answered with an exception (a device is there); a gateway's
// "absent" (exception 0x0A or 0x0B); silence (nothing, or nothing that was
// a Modbus answer from that address).
enum class Presence { Answered, Exception, Absent, Silent };
const char *presenceName(Presence presence);

struct LineSetting {
    int baud = 19200;
    char parity = 'E';
};

// The time one probe may take: the request and its answer on the wire,
// and an allowance for the device's turnaround that grows with the slowest
// round trip measured, from `floorMs` up to `capMs`.
class ProbeTiming {
public:
    ProbeTiming(std::chrono::microseconds wire, int floorMs, int capMs)
        : wire_(wire), floorMs_(floorMs), capMs_(capMs) {}
    // The wire time of a one-register read at the line's character time.
    static std::chrono::microseconds serialWire(const LineSetting &line);

    int timeoutMs() const;
    // The most timeoutMs() can grow to: what a budget counts.
    int mostMs() const;
    void measured(std::chrono::steady_clock::duration roundTrip);

private:
    std::chrono::microseconds wire_;
    int floorMs_, capMs_;
    std::chrono::microseconds slowest_{0};
};

struct FoundDevice {
    int unit = 0;
    Presence answer = Presence::Answered;
    int exception = 0;
    std::optional<LineSetting> line; // on a serial line
    std::string host;                // over TCP
    int port = 502;
    // Read Device Identification's basic objects, where it answered.
    std::optional<std::vector<std::string>> identification;
    std::vector<std::string> profiles; // every profile whose identity holds
    std::string link;                  // with the first of them; empty when none holds
};

struct SweepCounts {
    long answered = 0, exception = 0, absent = 0, silent = 0;
};

// One sweep's report of progress: what is being asked, and found so far.
using SweepProgress = std::function<void(const std::string &where, int unit, size_t found)>;

// Asks every unit over an open connection; `identify` reads what each
// device found tells. Nothing, with `problem`, when the connection broke.
struct UnitSweep {
    rack::ModbusConnection &connection;
    ProbeTiming &timing;
    std::vector<int> units;
    std::string where; // for the progress line
    SweepProgress progress;
};
std::optional<std::vector<FoundDevice>> sweepUnits(const UnitSweep &sweep, SweepCounts &counts,
                                                   std::string &problem);

// Reads what identifies a device found and fills in its identification,
// its profiles and its link, from `base` (the link text without a profile);
// each answer may take `slowMs`, as long as the longest frames take.
void identifyDevice(rack::ModbusConnection &connection, const std::vector<rack::Profile> &profiles,
                    const std::string &base, int slowMs, FoundDevice &device);

// The profiles a device may be told apart by (those with an identity).
std::vector<rack::Profile> identifiableProfiles();

} // namespace rack_tool
