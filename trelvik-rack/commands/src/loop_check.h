// A loop check's record: each channel stepped through its test points, the
// reading at the field instrument for each (as found and, after an
// adjustment, as left), the error in percent of span and the verdict.
#pragma once

#include "module_calls.h"

#include <optional>
#include <string>
#include <vector>

namespace rack_tool {

struct LoopPoint {
    double percent = 0;                    // of the range
    float expected = 0;                    // written to the output, in the channel's unit
    std::optional<double> asFound, asLeft; // as the technician gave them
};

struct LoopChannel {
    int slot = 0, channel = 0, total = 0;
    std::string kind, unit;
    float low = 0, high = 0;
    std::string tag, description;
    float powerOn = 0, safe = 0;
    WatchdogSettings watchdog;
    std::vector<LoopPoint> points;
    float outputBefore = 0;
    std::string restored; // how the output was put back, or why it was not
    bool restoredOk = false;

    double span() const { return static_cast<double>(high) - low; }
    double error(double reading, float expected) const {
        return (reading - expected) / span() * 100;
    }
    bool hasAsLeft() const;
    // Whether every point of the round passes: false when a point has no reading.
    bool passes(bool asLeft, double tolerance) const;
    // The last round's verdict: as left when there is one.
    bool finalPass(double tolerance) const { return passes(hasAsLeft(), tolerance); }
};

struct LoopCheck {
    std::string link; // as described: "builtin (from --link)"
    std::string technician;
    std::string started;    // local time
    double tolerance = 0.5; // percent of span
    std::vector<LoopChannel> channels;
};

// Every reading, one row each, with a header.
std::string loopCheckCsv(const LoopCheck &check);
// A self-contained HTML page set: a summary, then one printed page per
// channel with its table and a chart (inline SVG) of the error against the
// test points with the tolerance band.
std::string loopCheckHtml(const LoopCheck &check);

} // namespace rack_tool
