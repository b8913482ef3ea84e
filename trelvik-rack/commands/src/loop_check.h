// A loop check's record: each channel stepped through its test points, the
// reading at the field instrument for each (as found and, after an
// adjustment, as left), the error in percent of the loop's span and the
// verdict. What the device did not tell is kept as why, never as a value.
#pragma once

#include "module_calls.h"

#include <optional>
#include <string>
#include <vector>

namespace rack_tool {

// A value read from the module, or why it could not be.
struct ReadValue {
    std::optional<float> value;
    std::string whyNot;
};

struct LoopPoint {
    double percent = 0;                    // of the loop's range
    float expected = 0;                    // written to the output, in the channel's unit
    std::optional<double> asFound, asLeft; // as the technician gave them
    // Why a reading cannot stand (the module was in its safe state when it
    // was taken): never PASS.
    std::string asFoundVoid, asLeftVoid;
};

enum class Verdict { Pass, Fail, Stopped, NotRun };
const char *verdictText(Verdict verdict);

struct LoopChannel {
    int slot = 0, channel = 0, total = 0;
    std::string kind, unit;
    float low = 0, high = 0;         // the module's range
    float loopLow = 0, loopHigh = 0; // the loop's own, within it
    std::string tag, description;
    ReadValue powerOn, safe;
    std::optional<WatchdogSettings> watchdog;
    std::string watchdogProblem; // why its settings could not be read
    std::vector<LoopPoint> points;
    std::optional<float> outputBefore;
    std::string outputProblem; // why the output could not be read before
    std::string restored;      // how the output was put back, or why it was not
    bool restoredOk = false;
    std::string stopped; // why the check stopped on this channel, or empty
    bool started = false;

    double span() const { return static_cast<double>(loopHigh) - loopLow; }
    double error(double reading, float expected) const {
        return (reading - expected) / span() * 100;
    }
    bool hasAsLeft() const;
    // The round's verdict: Stopped when it lacks a reading or one cannot
    // stand, NotRun when the channel was never started.
    Verdict round(bool asLeft, double tolerance) const;
    // The channel's: Stopped when the check stopped on it, else its last
    // round's (as left when there is one).
    Verdict final(double tolerance) const {
        return started && !stopped.empty() ? Verdict::Stopped : round(hasAsLeft(), tolerance);
    }
    // The point's own verdict; nothing when it has no reading.
    std::optional<Verdict> point(const LoopPoint &point, bool asLeft, double tolerance) const;
};

struct LoopCheck {
    std::string link;    // as described: "builtin (from --link)"
    std::string profile; // the device's profile, or the rack's own map
    std::string technician;
    std::string instrument, calibratedUntil;
    std::string readingsFrom;   // the readings file, or "typed at the prompts"
    std::string csvPath;        // where the readings are written
    std::string started, ended; // local time with its zone
    double tolerance = 0.5;     // percent of span
    std::string stopped;        // why the check stopped, or empty when it ran through
    std::vector<LoopChannel> channels;
};

// "2027-01-03 20:15:07 +0100 (CET)"
std::string timeWithZone();

// Every reading, one row each, with a header.
std::string loopCheckCsv(const LoopCheck &check);
// A self-contained HTML page set: a summary, then one printed page per
// channel with its table and a chart (inline SVG) of the error against the
// test points with the tolerance band.
std::string loopCheckHtml(const LoopCheck &check);

} // namespace rack_tool
