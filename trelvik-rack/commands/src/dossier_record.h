// One tag's check record in the dossier, as JSON for tools and as an HTML
// page for people, and what the index and the punch list read back of it.
#pragma once

#include "io_list.h"
#include "module_calls.h"

#include <optional>
#include <string>
#include <vector>

namespace rack_tool {

struct RecordPoint {
    double percent = 0;
    float expected = 0;          // written, in the channel's unit
    std::optional<double> field; // the same in field units
    std::optional<double> asFound, asLeft;
};

// Who and what checked the tags of one run.
struct CheckCrew {
    std::string technician, witness, instrument;
    std::string calibratedUntil; // YYYY-MM-DD, or empty
};

struct TagRecord {
    IoTag tag;
    std::string link;    // as opened
    std::string verdict; // "pass", "fail", "not checked"
    std::string reason;  // why not checked or failed
    std::string kind, unit;
    int channels = 0;
    std::optional<float> moduleLow, moduleHigh;
    double low = 0, high = 0; // the loop's range
    std::optional<float> powerOn, safe, outputBefore;
    std::optional<WatchdogSettings> watchdog;
    std::vector<RecordPoint> points;
    std::vector<std::string> errors;
    std::string restored;
    CheckCrew crew;
    std::string started, ended;
    std::string supersedes; // the record a --redo checked again

    double span() const { return high - low; }
    double error(double reading, float expected) const {
        return (reading - expected) / span() * 100;
    }
    bool hasAsLeft() const;
};

std::string recordJson(const TagRecord &record);
std::string recordHtml(const TagRecord &record);

// What the index and the punch list need of a stored record.
struct RecordSummary {
    std::string tag, description, verdict, reason, started, ended;
};
// Nothing when the text is no record of ours.
std::optional<RecordSummary> summaryOfRecord(const std::string &json);

// The head of a printable page and its style, up to the open body.
std::string pageStart(const std::string &title);
// A row of a two-column table, the value escaped.
std::string htmlRow(const char *name, const std::string &value);
// The instrument and the people as rows.
std::string crewRows(const CheckCrew &crew);

} // namespace rack_tool
