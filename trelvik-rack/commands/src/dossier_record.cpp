/*
 * Writes one tag's check as JSON and as an HTML page, and reads a few texts back out of that JSON.
 * recordJson and recordHtml format the same TagRecord independently, both taking a reading's error
 * from TagRecord::error. summaryOfRecord is no general JSON parser: it finds keys by the exact
 * line layout recordJson produces, so the writer and topLevelString must change together. The page
 * helpers are shared with the index page, which keeps the style and the crew rows alike on both.
 */
#include "dossier_record.h"

#include "html_text.h"

#include "json_text.h"
#include "module_facts.h"

#include <cmath>
#include <cstdio>

namespace rack_tool {

namespace {

// A missing value becomes the bare word null, so a reader can tell "not known" from a real 0.
std::string jsonNumber(std::optional<double> value) {
    return value ? numberText(*value) : "null";
}
std::string jsonNumber(std::optional<float> value) {
    return value ? numberText(*value) : "null";
}

std::string pointJson(const TagRecord &record, const RecordPoint &point) {
    std::string out = "{\"percent\": " + numberText(point.percent) +
                      ", \"expected\": " + numberText(point.expected) +
                      ", \"field\": " + jsonNumber(point.field);
    // Each reading is followed by its own error key, such as "as left" and "as left error";
    // without a reading both are null. The error is a percentage of the span: on a loop of 4 to
    // 20, expecting 12 and reading 12.04 gives 0.04 / 16 * 100, about 0.25.
    for (const auto &[name, reading] :
         {std::pair{"as found", point.asFound}, std::pair{"as left", point.asLeft}}) {
        out += std::string(", \"") + name + "\": " + jsonNumber(reading);
        out += std::string(", \"") + name + " error\": " +
               (reading ? fixedText(record.error(*reading, point.expected), 3) : "null");
    }
    return out + "}";
}

// "0 %" of a point in field units, or its percentage of the loop.
std::string fieldText(const TagRecord &record, const RecordPoint &point) {
    // Both are needed: the number comes from the point, its unit from the tag's field range.
    // Otherwise the percentage stands in.
    if (point.field && record.tag.field)
        return numberText(*point.field) + " " + record.tag.field->unit;
    return numberText(point.percent) + " %";
}

std::string readingCell(const TagRecord &record, const RecordPoint &point,
                        const std::optional<double> &reading) {
    // Two empty cells, one for the reading and one for its error, keep the later columns under
    // their headings.
    if (!reading)
        return "<td></td><td></td>";
    const double error = record.error(*reading, point.expected);
    // The unrounded error is compared, by size and not sign, and the tiny allowance lets one that
    // lies on the limit pass despite floating-point rounding. With a tolerance of 0.25, an error
    // of 0.2504 fails although three decimals show it as 0.250.
    const bool pass = std::fabs(error) <= record.tag.tolerance + 1e-9;
    return "<td>" + htmlText(numberText(*reading)) + "</td><td class=\"" +
           (pass ? "pass" : "fail") + "\">" + fixedText(error, 3) + (pass ? " PASS" : " FAIL") +
           "</td>";
}

// The value of a top-level "key": "text" line as recordJson writes it.
std::optional<std::string> topLevelString(const std::string &json, const std::string &key) {
    // The newline and exactly two spaces tie the match to a top-level line: the "unit" inside
    // "module" follows other text on its line, and the points are indented by four. The opening
    // quote in the marker also means that a key whose value is null, a number or an object is not
    // found.
    const std::string marker = "\n  \"" + key + "\": \"";
    size_t at = json.find(marker);
    if (at == std::string::npos)
        return std::nullopt;
    std::string value;
    for (at += marker.size(); at < json.size() && json[at] != '"'; ++at) {
        if (json[at] != '\\') {
            value += json[at];
            continue;
        }
        // Step over the backslash to the escaped character; a text that ends right after a
        // backslash is cut short and gives nothing.
        if (++at >= json.size())
            return std::nullopt;
        if (json[at] == 'u' && at + 4 < json.size()) {
            value += static_cast<char>(std::stoi(json.substr(at + 1, 4), nullptr, 16));
            at += 4;
        } else {
            // The character stands for itself, so an escaped quote is added to the value here and
            // does not end the loop.
            value += json[at];
        }
    }
    // The loop ran out of text without meeting the closing quote, so the value is incomplete and
    // is not returned.
    if (at >= json.size())
        return std::nullopt;
    return value;
}

} // namespace

// One point with an as-left reading is enough; a record without points gives false.
bool TagRecord::hasAsLeft() const {
    for (const RecordPoint &point : points)
        if (point.asLeft)
            return true;
    return false;
}

// The title is escaped here, so callers pass it raw; escaping it first would show the entities as
// text. The classes pass, fail and pending must match those the table cells are given, and the
// caller closes the body and the document itself.
std::string pageStart(const std::string &title) {
    return "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" + htmlText(title) +
           "</title>\n<style>body{font-family:sans-serif}table{border-collapse:collapse}"
           "td,th{border:1px solid #999;padding:2px 6px}.pass{color:#060}.fail{color:#a00}"
           "th,td:first-child,td.pass,td.fail,td.pending{white-space:nowrap}"
           "code.link{word-break:break-all}</style></head><body>\n";
}

std::string htmlRow(const char *name, const std::string &value) {
    // Only the value is escaped. The name goes in as it is, so it should be a literal, and a value
    // that needs markup has to be built without this function.
    return std::string("<tr><th>") + name + "</th><td>" + htmlText(value) + "</td></tr>\n";
}

std::string crewRows(const CheckCrew &crew) {
    return htmlRow("Instrument", crew.instrument) +
           htmlRow("Calibrated until", crew.calibratedUntil) +
           htmlRow("Technician", crew.technician) + htmlRow("Witness", crew.witness);
}

std::string recordJson(const TagRecord &r) {
    // Every line made here ends in a comma, so another member must follow it. The two leading
    // spaces are part of what topLevelString searches for.
    auto line = [](const std::string &key, const std::string &value) {
        return "  " + jsonString(key) + ": " + value + ",\n";
    };
    std::string out = "{\n";
    out += line("tag", jsonString(r.tag.tag));
    out += line("description", jsonString(r.tag.description));
    out += line("verdict", jsonString(r.verdict));
    out += line("reason", jsonString(r.reason));
    out += line("link", jsonString(r.link));
    out += line("channel",
                jsonString(std::to_string(r.tag.slot) + "." + std::to_string(r.tag.channel)));
    // Equal ends, as in a record whose range was never filled in, mean that there is no loop
    // range.
    out += line("loop range", r.span() != 0 ? "{\"low\": " + numberText(r.low) +
                                                  ", \"high\": " + numberText(r.high) + "}"
                                            : "null");
    out +=
        line("field range", r.tag.field ? "{\"low\": " + numberText(r.tag.field->low) +
                                              ", \"high\": " + numberText(r.tag.field->high) +
                                              ", \"unit\": " + jsonString(r.tag.field->unit) + "}"
                                        : "null");
    out += line("tolerance", numberText(r.tag.tolerance));
    // The module's members stay on one line, which keeps its keys out of reach of the search for
    // top-level keys.
    std::string module =
        "{\"kind\": " + jsonString(r.kind) + ", \"unit\": " + jsonString(r.unit) +
        ", \"channels\": " + std::to_string(r.channels) + ", \"low\": " + jsonNumber(r.moduleLow) +
        ", \"high\": " + jsonNumber(r.moduleHigh) + ", \"power-on\": " + jsonNumber(r.powerOn) +
        ", \"safe\": " + jsonNumber(r.safe) + ", \"output before\": " + jsonNumber(r.outputBefore) +
        ", \"watchdog\": ";
    module += r.watchdog ? "{\"enable\": " + std::to_string(r.watchdog->enable) +
                               ", \"timeout\": " + std::to_string(r.watchdog->timeout) +
                               ", \"mode\": " + std::to_string(r.watchdog->mode) + "}"
                         : "null";
    out += line("module", module + "}");
    std::string points = "[";
    // The string starts as "[", so a length above 1 means that a point is already in it and a
    // comma is due. The errors below use the same test.
    for (const RecordPoint &point : r.points)
        points += (points.size() > 1 ? ",\n    " : "\n    ") + pointJson(r, point);
    out += line("points", points + (r.points.empty() ? "]" : "\n  ]"));
    std::string errors = "[";
    for (const std::string &error : r.errors)
        errors += (errors.size() > 1 ? ", " : "") + jsonString(error);
    out += line("errors", errors + "]");
    out += line("output", jsonString(r.restored));
    out += line("instrument", jsonString(r.crew.instrument));
    out += line("calibrated until", jsonString(r.crew.calibratedUntil));
    out += line("technician", jsonString(r.crew.technician));
    out += line("witness", jsonString(r.crew.witness));
    out += line("supersedes", jsonString(r.supersedes));
    out += line("started", jsonString(r.started));
    // Written without the helper because JSON allows no comma after the last member; a new member
    // belongs above this one.
    out += "  \"ended\": " + jsonString(r.ended) + "\n}\n";
    return out;
}

std::string recordHtml(const TagRecord &r) {
    const std::string tag = htmlText(r.tag.tag);
    // The raw tag is passed on purpose, as pageStart escapes it; the escaped copy is for the
    // heading, which is put together directly.
    std::string out = pageStart(r.tag.tag + " loop check");
    out += "<h1>" + tag + ": " + htmlText(r.tag.description) + "</h1>\n";
    out += "<p class=\"verdict\">Verdict: <b>" + htmlText(r.verdict) + "</b>" +
           (r.reason.empty() ? "" : " (" + htmlText(r.reason) + ")") + "</p>\n<table>\n";
    auto row = [&](const char *name, const std::string &value) { out += htmlRow(name, value); };
    row("Link", r.link);
    row("Channel", std::to_string(r.tag.slot) + "." + std::to_string(r.tag.channel));
    // An empty kind stands for a module that was not read. The range is shown only when both of
    // its ends are known.
    row("Module", r.kind.empty() ? "not read"
                                 : r.kind + ", " + std::to_string(r.channels) + " channels, " +
                                       (r.moduleLow && r.moduleHigh
                                            ? rangeText(*r.moduleLow, *r.moduleHigh, r.unit)
                                            : "range unknown"));
    // From here on, rows without a value are mostly left out, whereas the JSON keeps their keys
    // with null.
    if (r.span() != 0)
        row("Loop range", numberText(r.low) + " to " + numberText(r.high) + " " + r.unit);
    if (r.tag.field)
        row("Field range", numberText(r.tag.field->low) + " to " + numberText(r.tag.field->high) +
                               " " + r.tag.field->unit);
    row("Tolerance", numberText(r.tag.tolerance) + " % of span");
    if (r.powerOn)
        row("Power-on value", numberText(*r.powerOn) + " " + r.unit);
    if (r.safe)
        row("Safe value", numberText(*r.safe) + " " + r.unit);
    if (r.watchdog)
        row("Watchdog", "enable " + std::to_string(r.watchdog->enable) + ", timeout " +
                            std::to_string(r.watchdog->timeout) + ", mode " +
                            std::to_string(r.watchdog->mode));
    row("Output", r.restored);
    out += crewRows(r.crew);
    row("Started", r.started);
    row("Ended", r.ended);
    if (!r.supersedes.empty())
        row("Checks again", r.supersedes);
    out += "</table>\n";
    // A tag that was not measured gets no table at all. With points, each row has seven cells:
    // three written here and two from each readingCell call.
    if (!r.points.empty()) {
        out += "<h2>Points</h2>\n<table><tr><th>Point</th><th>Field</th><th>Written (" +
               htmlText(r.unit) +
               ")</th><th>As found</th><th>Error (% of span)</th><th>As left</th>"
               "<th>Error (% of span)</th></tr>\n";
        for (const RecordPoint &point : r.points)
            out += "<tr><td>" + numberText(point.percent) + " %</td><td>" +
                   htmlText(fieldText(r, point)) + "</td><td>" + numberText(point.expected) +
                   "</td>" + readingCell(r, point, point.asFound) +
                   readingCell(r, point, point.asLeft) + "</tr>\n";
        out += "</table>\n";
    }
    if (!r.errors.empty()) {
        out += "<h2>Errors</h2>\n<ul>\n";
        for (const std::string &error : r.errors)
            out += "<li>" + htmlText(error) + "</li>\n";
        out += "</ul>\n";
    }
    // The blanks are for signing the printed page; the names themselves already stand in the crew
    // rows.
    out += "<p>Technician: ____________________ &nbsp; Witness: ____________________</p>\n"
           "</body></html>\n";
    return out;
}

std::optional<RecordSummary> summaryOfRecord(const std::string &json) {
    RecordSummary summary;
    // Each key is paired with the address of the member it fills, so the loop below writes
    // straight into summary.
    const std::pair<const char *, std::string *> fields[] = {
        {"tag", &summary.tag},         {"description", &summary.description},
        {"verdict", &summary.verdict}, {"reason", &summary.reason},
        {"started", &summary.started}, {"ended", &summary.ended}};
    for (const auto &[key, value] : fields) {
        std::optional<std::string> text = topLevelString(json, key);
        // All six keys must be present, but their texts may be empty: a record without a reason
        // still has that key. One missing key rejects the whole text, so no partly filled summary
        // gets out.
        if (!text)
            return std::nullopt;
        *value = *text;
    }
    return summary;
}

} // namespace rack_tool
