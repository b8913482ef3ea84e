// The loop check's CSV and HTML report.
#include "loop_check.h"

#include "csv_cell.h"
#include "html_text.h"
#include "module_facts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>

namespace rack_tool {

bool LoopChannel::hasAsLeft() const {
    return std::any_of(points.begin(), points.end(),
                       [](const LoopPoint &point) { return point.asLeft.has_value(); });
}

const char *verdictText(Verdict verdict) {
    switch (verdict) {
    case Verdict::Pass:
        return "PASS";
    case Verdict::Fail:
        return "FAIL";
    case Verdict::Stopped:
        return "stopped";
    case Verdict::NotRun:
        break;
    }
    return "not checked";
}

std::optional<Verdict> LoopChannel::point(const LoopPoint &point, bool asLeft,
                                          double tolerance) const {
    const std::optional<double> &reading = asLeft ? point.asLeft : point.asFound;
    if (!reading)
        return std::nullopt;
    if (!(asLeft ? point.asLeftVoid : point.asFoundVoid).empty())
        return Verdict::Stopped;
    return std::fabs(error(*reading, point.expected)) <= tolerance + 1e-9 ? Verdict::Pass
                                                                          : Verdict::Fail;
}

Verdict LoopChannel::round(bool asLeft, double tolerance) const {
    if (!started)
        return Verdict::NotRun;
    for (const LoopPoint &one : points) {
        std::optional<Verdict> verdict = point(one, asLeft, tolerance);
        if (!verdict)
            return Verdict::Stopped;
        if (*verdict != Verdict::Pass)
            return *verdict;
    }
    return points.empty() ? Verdict::Stopped : Verdict::Pass;
}

namespace {

// A point's result cell: PASS, FAIL, why a reading cannot stand, or that
// none was taken.
std::string pointResult(const LoopChannel &channel, const LoopPoint &point, bool asLeft,
                        double tolerance) {
    std::optional<Verdict> verdict = channel.point(point, asLeft, tolerance);
    if (!verdict)
        return "not read";
    if (*verdict == Verdict::Stopped)
        return "not valid: " + (asLeft ? point.asLeftVoid : point.asFoundVoid);
    return verdictText(*verdict);
}

std::string cssClass(const std::string &result) {
    return result == "PASS" || result == "FAIL" ? result : "other";
}

std::string place(const LoopChannel &channel) {
    return std::to_string(channel.slot) + "." + std::to_string(channel.channel);
}

// A module's value is a float, a reading the meter's double, as precise as it
// was entered: each is written as its own type.
template <typename Number> std::string withUnit(Number value, const std::string &unit) {
    return numberText(value) + " " + unit;
}

} // namespace

std::string loopCheckCsv(const LoopCheck &check) {
    std::string out = "status,started,ended,instrument,calibrated_until,link,loop_low,loop_high,"
                      "technician,slot,channel,tag,description,round,point_percent,"
                      "expected,unit,reading,error_percent_of_span,tolerance_percent,result\n";
    const std::string status = check.stopped.empty() ? "completed" : "stopped: " + check.stopped;
    for (const LoopChannel &channel : check.channels) {
        for (bool asLeft : {false, true}) {
            // The unread points of the round the check stopped in are listed
            // too, with no reading.
            const bool listUnread = !channel.stopped.empty() && (asLeft == channel.hasAsLeft());
            for (const LoopPoint &point : channel.points) {
                const std::optional<double> &reading = asLeft ? point.asLeft : point.asFound;
                if (!reading && !listUnread)
                    continue;
                out += csvCell(status) + "," + csvCell(check.started) + "," + csvCell(check.ended) +
                       "," + csvCell(check.instrument) + "," + csvCell(check.calibratedUntil) +
                       "," + csvCell(check.link) + "," + numberText(channel.loopLow) + "," +
                       numberText(channel.loopHigh) + "," + csvCell(check.technician) + "," +
                       std::to_string(channel.slot) + "," + std::to_string(channel.channel) + "," +
                       csvCell(channel.tag) + "," + csvCell(channel.description) + "," +
                       (asLeft ? "as left" : "as found") + "," + fixedText(point.percent, 1) + "," +
                       numberText(point.expected) + "," + channel.unit + "," +
                       (reading ? numberText(*reading) : "") + "," +
                       (reading ? fixedText(channel.error(*reading, point.expected), 3) : "") +
                       "," + fixedText(check.tolerance, 3) + "," +
                       csvCell(pointResult(channel, point, asLeft, check.tolerance)) + "\n";
            }
        }
    }
    return out;
}

namespace {

// Error in percent of span against the test points, with the tolerance band.
std::string chart(const LoopChannel &channel, double tolerance) {
    const double width = 640, height = 300, left = 60, right = 20, top = 20, bottom = 40;
    double limit = 2 * tolerance;
    for (const LoopPoint &point : channel.points) {
        for (const std::optional<double> &reading : {point.asFound, point.asLeft})
            if (reading)
                limit = std::max(limit, 1.2 * std::fabs(channel.error(*reading, point.expected)));
    }
    auto x = [&](double percent) { return left + percent / 100 * (width - left - right); };
    auto y = [&](double error) {
        return top + (limit - error) / (2 * limit) * (height - top - bottom);
    };
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + fixedText(width, 0) +
                      "\" height=\"" + fixedText(height, 0) + "\" viewBox=\"0 0 " +
                      fixedText(width, 0) + " " + fixedText(height, 0) +
                      "\" role=\"img\" aria-label=\"Error against test points\">\n";
    svg += "<rect x=\"" + fixedText(left, 1) + "\" y=\"" + fixedText(y(tolerance), 1) +
           "\" width=\"" + fixedText(width - left - right, 1) + "\" height=\"" +
           fixedText(y(-tolerance) - y(tolerance), 1) +
           "\" fill=\"#d8f0d8\" stroke=\"#6a6\" stroke-dasharray=\"4 3\"/>\n";
    svg += "<line x1=\"" + fixedText(left, 1) + "\" y1=\"" + fixedText(y(0), 1) + "\" x2=\"" +
           fixedText(width - right, 1) + "\" y2=\"" + fixedText(y(0), 1) + "\" stroke=\"#888\"/>\n";
    svg += "<line x1=\"" + fixedText(left, 1) + "\" y1=\"" + fixedText(top, 1) + "\" x2=\"" +
           fixedText(left, 1) + "\" y2=\"" + fixedText(height - bottom, 1) +
           "\" stroke=\"#000\"/>\n";
    for (double error : {limit, tolerance, 0.0, -tolerance, -limit})
        svg += "<text x=\"" + fixedText(left - 6, 1) + "\" y=\"" + fixedText(y(error) + 4, 1) +
               "\" font-size=\"11\" text-anchor=\"end\">" + fixedText(error, 2) + "</text>\n";
    for (const LoopPoint &point : channel.points)
        svg += "<text x=\"" + fixedText(x(point.percent), 1) + "\" y=\"" +
               fixedText(height - bottom + 16, 1) + "\" font-size=\"11\" text-anchor=\"middle\">" +
               fixedText(point.percent, 0) + " %</text>\n";
    svg += "<text x=\"" + fixedText(left + (width - left - right) / 2, 1) + "\" y=\"" +
           fixedText(height - 4, 1) +
           "\" font-size=\"12\" text-anchor=\"middle\">test point (% of range); error in % of "
           "span, tolerance band shaded</text>\n";
    for (bool asLeft : {false, true}) {
        std::string line;
        const char *colour = asLeft ? "#1a5fb4" : "#c01c28";
        for (const LoopPoint &point : channel.points) {
            const std::optional<double> &reading = asLeft ? point.asLeft : point.asFound;
            if (!reading)
                continue;
            std::string px = fixedText(x(point.percent), 1),
                        py = fixedText(y(channel.error(*reading, point.expected)), 1);
            line += px + "," + py + " ";
            svg +=
                "<circle cx=\"" + px + "\" cy=\"" + py + "\" r=\"4\" fill=\"" + colour + "\"/>\n";
        }
        if (!line.empty())
            svg += "<polyline points=\"" + line + "\" fill=\"none\" stroke=\"" + colour +
                   "\" stroke-width=\"2\"/>\n<text x=\"" + fixedText(width - right - 4, 1) +
                   "\" y=\"" + fixedText(top + (asLeft ? 28 : 12), 1) +
                   "\" font-size=\"12\" text-anchor=\"end\" fill=\"" + colour + "\">" +
                   (asLeft ? "as left" : "as found") + "</text>\n";
    }
    return svg + "</svg>\n";
}

std::string readText(const ReadValue &read, const std::string &unit) {
    return read.value ? withUnit(*read.value, unit) : "not readable: " + read.whyNot;
}

std::string watchdogText(const LoopChannel &channel) {
    if (!channel.watchdog)
        return "not readable: " + channel.watchdogProblem;
    const WatchdogSettings &w = *channel.watchdog;
    return "enable " + std::to_string(w.enable) + ", timeout " + std::to_string(w.timeout) + " (" +
           fixedText(w.timeout / 10.0, 1) + " s), mode " + std::to_string(w.mode);
}

std::string verdictWithWhy(const LoopChannel &channel, double tolerance) {
    const Verdict verdict = channel.final(tolerance);
    std::string text = verdictText(verdict);
    if (verdict == Verdict::Stopped && !channel.stopped.empty())
        text += ": " + channel.stopped;
    else if (verdict != Verdict::NotRun)
        text += channel.hasAsLeft() ? " (as left)" : " (as found)";
    return text;
}

std::string loopRange(const LoopChannel &channel) {
    return rangeText(channel.loopLow, channel.loopHigh, channel.unit);
}

std::string channelPage(const LoopChannel &channel, const LoopCheck &check) {
    const bool asLeft = channel.hasAsLeft();
    std::string out = "<section class=\"page\">\n<h2>" + htmlText(channel.tag) + " &mdash; " +
                      htmlText(channel.description) + "</h2>\n<table class=\"facts\">\n";
    auto fact = [&](const std::string &name, const std::string &value) {
        out += "<tr><th>" + name + "</th><td>" + htmlText(value) + "</td></tr>\n";
    };
    fact("Slot and channel", place(channel));
    fact("Module", channel.kind + ", " + std::to_string(channel.total) + " channels");
    fact("Module range", rangeText(channel.low, channel.high, channel.unit));
    fact("Loop range", loopRange(channel));
    fact("Power-on value", readText(channel.powerOn, channel.unit));
    fact("Safe value", readText(channel.safe, channel.unit));
    fact("Watchdog", watchdogText(channel));
    fact("Output before", readText({channel.outputBefore, channel.outputProblem}, channel.unit));
    fact("Tolerance", fixedText(check.tolerance, 2) + " % of the loop's span");
    out += "<tr><th>Result</th><td class=\"verdict " +
           cssClass(verdictText(channel.final(check.tolerance))) + "\">" +
           htmlText(verdictWithWhy(channel, check.tolerance)) + "</td></tr>\n";
    fact("Output afterwards", channel.restored);
    out += "</table>\n<table class=\"points\">\n<tr><th>Point</th><th>Expected</th>"
           "<th>As found</th><th>Error</th><th>As found result</th>";
    if (asLeft)
        out += "<th>As left</th><th>Error</th><th>As left result</th>";
    out += "</tr>\n";
    for (const LoopPoint &point : channel.points) {
        out += "<tr><td>" + fixedText(point.percent, 0) + " %</td><td>" +
               withUnit(point.expected, channel.unit) + "</td>";
        for (bool round : {false, true}) {
            if (round && !asLeft)
                break;
            const std::optional<double> &reading = round ? point.asLeft : point.asFound;
            const std::string result = pointResult(channel, point, round, check.tolerance);
            out += reading ? "<td>" + withUnit(*reading, channel.unit) + "</td><td>" +
                                 fixedText(channel.error(*reading, point.expected), 2) + " %</td>"
                           : std::string("<td>-</td><td>-</td>");
            out += "<td class=\"verdict " + cssClass(result) + "\">" + htmlText(result) + "</td>";
        }
        out += "</tr>\n";
    }
    return out + "</table>\n" + chart(channel, check.tolerance) + "</section>\n";
}

// Lines to sign on paper.
std::string signatures() {
    std::string out = "<h2>Signatures</h2>\n<table class=\"signatures\">\n"
                      "<tr><th></th><th>Name</th><th>Signature</th><th>Date</th></tr>\n";
    for (const char *who : {"Technician", "Witness"})
        out += std::string("<tr><th>") + who + "</th><td></td><td></td><td></td></tr>\n";
    return out + "</table>\n";
}

} // namespace

std::string loopCheckHtml(const LoopCheck &check) {
    std::string out = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                      "<title>Loop check " +
                      htmlText(check.started) +
                      "</title>\n<style>\n"
                      "body { font-family: sans-serif; font-size: 10pt; margin: 0; }\n"
                      // Fixed layouts wrap any text within the page's width.
                      "table { border-collapse: collapse; margin: 0.8em 0; width: 100%; "
                      "table-layout: fixed; }\n"
                      "th, td { border: 1px solid #999; padding: 0.2em 0.4em; text-align: left; "
                      "vertical-align: top; overflow-wrap: anywhere; }\n"
                      "h1, h2 { overflow-wrap: anywhere; }\n"
                      ".facts th { width: 25%; }\n"
                      ".verdict { overflow-wrap: normal; }\n"
                      ".PASS { color: #1c6b1c; font-weight: bold; }\n"
                      ".FAIL { color: #b00; font-weight: bold; }\n"
                      ".other { font-weight: bold; white-space: normal; }\n"
                      ".signatures td { height: 2.5em; }\n"
                      "svg { max-width: 100%; height: auto; }\n"
                      ".page { break-before: page; page-break-before: always; }\n"
                      "@page { size: A4; margin: 15mm; }\n"
                      "</style>\n</head>\n<body>\n<h1>Loop check</h1>\n<table class=\"facts\">\n";
    auto fact = [&](const std::string &name, const std::string &value) {
        out += "<tr><th>" + name + "</th><td>" + htmlText(value) + "</td></tr>\n";
    };
    fact("Status", check.stopped.empty() ? "completed" : "stopped: " + check.stopped);
    fact("Started", check.started);
    fact("Ended", check.ended);
    fact("Link", check.link);
    fact("Device", check.profile);
    fact("Technician", check.technician);
    fact("Test instrument", check.instrument.empty() ? "not given" : check.instrument);
    fact("Calibrated until", check.calibratedUntil.empty() ? "not given" : check.calibratedUntil);
    fact("Readings", check.readingsFrom);
    fact("Readings file written", check.csvPath);
    fact("Tolerance", fixedText(check.tolerance, 2) + " % of the loop's span");
    // The verdicts keep their width however long a description is.
    out += "</table>\n<h2>Summary</h2>\n<table class=\"summary\">\n<colgroup>"
           "<col style=\"width: 11%\"><col style=\"width: 25%\"><col style=\"width: 10%\">"
           "<col style=\"width: 10%\"><col style=\"width: 11%\"><col style=\"width: 10%\">"
           "<col style=\"width: 10%\"><col style=\"width: 13%\"></colgroup>\n<tr><th>Tag</th>"
           "<th>Description</th><th>Channel</th><th>Module</th><th>Loop range</th>"
           "<th>As found</th><th>As left</th><th>Output afterwards</th></tr>\n";
    for (const LoopChannel &channel : check.channels) {
        const std::string found = verdictText(channel.round(false, check.tolerance));
        const std::string left =
            channel.hasAsLeft() ? verdictText(channel.round(true, check.tolerance)) : "-";
        out += "<tr><td>" + htmlText(channel.tag) + "</td><td>" + htmlText(channel.description) +
               "</td><td>" + place(channel) + "</td><td>" + htmlText(channel.kind) + "</td><td>" +
               loopRange(channel) + "</td><td class=\"verdict " + cssClass(found) + "\">" + found +
               "</td><td class=\"verdict " + cssClass(left) + "\">" + left + "</td><td>" +
               htmlText(channel.restored) + "</td></tr>\n";
    }
    out += "</table>\n" + signatures();
    for (const LoopChannel &channel : check.channels)
        out += channelPage(channel, check);
    return out + "</body>\n</html>\n";
}

std::string timeWithZone() {
    const std::time_t now = std::time(nullptr);
    // The tool runs one thread here.
    const std::tm *local = std::localtime(&now);
    char text[96];
    if (!local || !std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z (%Z)", local))
        return "unknown";
    return text;
}

} // namespace rack_tool
