// The loop check's CSV and HTML report.
#include "loop_check.h"

#include "csv_cell.h"
#include "module_facts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace rack_tool {

bool LoopChannel::hasAsLeft() const {
    return std::any_of(points.begin(), points.end(),
                       [](const LoopPoint &point) { return point.asLeft.has_value(); });
}

bool LoopChannel::passes(bool asLeft, double tolerance) const {
    for (const LoopPoint &point : points) {
        const std::optional<double> &reading = asLeft ? point.asLeft : point.asFound;
        if (!reading || std::fabs(error(*reading, point.expected)) > tolerance + 1e-9)
            return false;
    }
    return !points.empty();
}

namespace {

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string html(const std::string &text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

const char *verdict(bool pass) {
    return pass ? "PASS" : "FAIL";
}

std::string pointVerdict(const LoopChannel &channel, const std::optional<double> &reading,
                         const LoopPoint &point, double tolerance) {
    if (!reading)
        return "";
    return verdict(std::fabs(channel.error(*reading, point.expected)) <= tolerance + 1e-9);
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
    std::string out = "started,link,technician,slot,channel,tag,description,round,point_percent,"
                      "expected,unit,reading,error_percent_of_span,tolerance_percent,result\n";
    for (const LoopChannel &channel : check.channels) {
        for (bool asLeft : {false, true}) {
            for (const LoopPoint &point : channel.points) {
                const std::optional<double> &reading = asLeft ? point.asLeft : point.asFound;
                if (!reading)
                    continue;
                out += csvCell(check.started) + "," + csvCell(check.link) + "," +
                       csvCell(check.technician) + "," + std::to_string(channel.slot) + "," +
                       std::to_string(channel.channel) + "," + csvCell(channel.tag) + "," +
                       csvCell(channel.description) + "," + (asLeft ? "as left" : "as found") +
                       "," + fixed(point.percent, 1) + "," + numberText(point.expected) + "," +
                       channel.unit + "," + numberText(*reading) + "," +
                       fixed(channel.error(*reading, point.expected), 3) + "," +
                       fixed(check.tolerance, 3) + "," +
                       pointVerdict(channel, reading, point, check.tolerance) + "\n";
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
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + fixed(width, 0) +
                      "\" height=\"" + fixed(height, 0) + "\" viewBox=\"0 0 " + fixed(width, 0) +
                      " " + fixed(height, 0) +
                      "\" role=\"img\" aria-label=\"Error against test points\">\n";
    svg += "<rect x=\"" + fixed(left, 1) + "\" y=\"" + fixed(y(tolerance), 1) + "\" width=\"" +
           fixed(width - left - right, 1) + "\" height=\"" +
           fixed(y(-tolerance) - y(tolerance), 1) +
           "\" fill=\"#d8f0d8\" stroke=\"#6a6\" stroke-dasharray=\"4 3\"/>\n";
    svg += "<line x1=\"" + fixed(left, 1) + "\" y1=\"" + fixed(y(0), 1) + "\" x2=\"" +
           fixed(width - right, 1) + "\" y2=\"" + fixed(y(0), 1) + "\" stroke=\"#888\"/>\n";
    svg += "<line x1=\"" + fixed(left, 1) + "\" y1=\"" + fixed(top, 1) + "\" x2=\"" +
           fixed(left, 1) + "\" y2=\"" + fixed(height - bottom, 1) + "\" stroke=\"#000\"/>\n";
    for (double error : {limit, tolerance, 0.0, -tolerance, -limit})
        svg += "<text x=\"" + fixed(left - 6, 1) + "\" y=\"" + fixed(y(error) + 4, 1) +
               "\" font-size=\"11\" text-anchor=\"end\">" + fixed(error, 2) + "</text>\n";
    for (const LoopPoint &point : channel.points)
        svg += "<text x=\"" + fixed(x(point.percent), 1) + "\" y=\"" +
               fixed(height - bottom + 16, 1) + "\" font-size=\"11\" text-anchor=\"middle\">" +
               fixed(point.percent, 0) + " %</text>\n";
    svg += "<text x=\"" + fixed(left + (width - left - right) / 2, 1) + "\" y=\"" +
           fixed(height - 4, 1) +
           "\" font-size=\"12\" text-anchor=\"middle\">test point (% of range); error in % of "
           "span, tolerance band shaded</text>\n";
    for (bool asLeft : {false, true}) {
        std::string line;
        const char *colour = asLeft ? "#1a5fb4" : "#c01c28";
        for (const LoopPoint &point : channel.points) {
            const std::optional<double> &reading = asLeft ? point.asLeft : point.asFound;
            if (!reading)
                continue;
            std::string px = fixed(x(point.percent), 1),
                        py = fixed(y(channel.error(*reading, point.expected)), 1);
            line += px + "," + py + " ";
            svg +=
                "<circle cx=\"" + px + "\" cy=\"" + py + "\" r=\"4\" fill=\"" + colour + "\"/>\n";
        }
        if (!line.empty())
            svg += "<polyline points=\"" + line + "\" fill=\"none\" stroke=\"" + colour +
                   "\" stroke-width=\"2\"/>\n<text x=\"" + fixed(width - right - 4, 1) + "\" y=\"" +
                   fixed(top + (asLeft ? 28 : 12), 1) +
                   "\" font-size=\"12\" text-anchor=\"end\" fill=\"" + colour + "\">" +
                   (asLeft ? "as left" : "as found") + "</text>\n";
    }
    return svg + "</svg>\n";
}

std::string channelPage(const LoopChannel &channel, const LoopCheck &check) {
    const bool asLeft = channel.hasAsLeft();
    std::string out = "<section class=\"page\">\n<h2>" + html(channel.tag) + " &mdash; " +
                      html(channel.description) + "</h2>\n<table class=\"facts\">\n";
    auto fact = [&](const std::string &name, const std::string &value) {
        out += "<tr><th>" + name + "</th><td>" + html(value) + "</td></tr>\n";
    };
    fact("Slot and channel", place(channel));
    fact("Module", channel.kind + ", " + std::to_string(channel.total) + " channels");
    fact("Range", rangeText(channel.low, channel.high, channel.unit));
    fact("Power-on value", withUnit(channel.powerOn, channel.unit));
    fact("Safe value", withUnit(channel.safe, channel.unit));
    fact("Watchdog", "enable " + std::to_string(channel.watchdog.enable) + ", timeout " +
                         std::to_string(channel.watchdog.timeout) + " (0.1 s), mode " +
                         std::to_string(channel.watchdog.mode));
    fact("Tolerance", fixed(check.tolerance, 2) + " % of span");
    fact("Result", std::string(verdict(channel.finalPass(check.tolerance))) +
                       (asLeft ? " (as left)" : " (as found)"));
    fact("Output afterwards", channel.restored);
    out += "</table>\n<table class=\"points\">\n<tr><th>Point</th><th>Expected</th>"
           "<th>As found</th><th>Error</th><th>As found result</th>";
    if (asLeft)
        out += "<th>As left</th><th>Error</th><th>As left result</th>";
    out += "</tr>\n";
    for (const LoopPoint &point : channel.points) {
        out += "<tr><td>" + fixed(point.percent, 0) + " %</td><td>" +
               withUnit(point.expected, channel.unit) + "</td>";
        for (bool round : {false, true}) {
            if (round && !asLeft)
                break;
            const std::optional<double> &reading = round ? point.asLeft : point.asFound;
            std::string result = pointVerdict(channel, reading, point, check.tolerance);
            out += reading ? "<td>" + withUnit(*reading, channel.unit) + "</td><td>" +
                                 fixed(channel.error(*reading, point.expected), 2) +
                                 " %</td><td class=\"" + result + "\">" + result + "</td>"
                           : std::string("<td>-</td><td>-</td><td>-</td>");
        }
        out += "</tr>\n";
    }
    return out + "</table>\n" + chart(channel, check.tolerance) + "</section>\n";
}

} // namespace

std::string loopCheckHtml(const LoopCheck &check) {
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Loop check " +
        html(check.started) +
        "</title>\n<style>\n"
        "body { font-family: sans-serif; font-size: 11pt; margin: 1.5em; }\n"
        "table { border-collapse: collapse; margin: 0.8em 0; }\n"
        "th, td { border: 1px solid #999; padding: 0.2em 0.6em; text-align: left; "
        "white-space: nowrap; }\n"
        ".PASS { color: #1c6b1c; font-weight: bold; }\n"
        ".FAIL { color: #b00; font-weight: bold; }\n"
        ".page { break-before: page; page-break-before: always; }\n"
        "@page { size: A4; margin: 15mm; }\n"
        "</style>\n</head>\n<body>\n<h1>Loop check</h1>\n<table class=\"facts\">\n"
        "<tr><th>Started</th><td>" +
        html(check.started) +
        "</td></tr>\n"
        "<tr><th>Link</th><td>" +
        html(check.link) +
        "</td></tr>\n"
        "<tr><th>Technician</th><td>" +
        html(check.technician) +
        "</td></tr>\n"
        "<tr><th>Tolerance</th><td>" +
        fixed(check.tolerance, 2) +
        " % of span</td></tr>\n"
        "</table>\n<h2>Summary</h2>\n<table class=\"summary\">\n<tr><th>Tag</th>"
        "<th>Description</th><th>Channel</th><th>Range</th><th>As found</th><th>As left</th>"
        "<th>Output afterwards</th></tr>\n";
    for (const LoopChannel &channel : check.channels) {
        std::string found = verdict(channel.passes(false, check.tolerance));
        std::string left =
            channel.hasAsLeft() ? verdict(channel.passes(true, check.tolerance)) : "-";
        out += "<tr><td>" + html(channel.tag) + "</td><td>" + html(channel.description) +
               "</td><td>" + place(channel) + "</td><td>" +
               rangeText(channel.low, channel.high, channel.unit) + "</td><td class=\"" + found +
               "\">" + found + "</td><td class=\"" + left + "\">" + left + "</td><td>" +
               html(channel.restored) + "</td></tr>\n";
    }
    out += "</table>\n";
    for (const LoopChannel &channel : check.channels)
        out += channelPage(channel, check);
    return out + "</body>\n</html>\n";
}

} // namespace rack_tool
