/*
 * Turns the dossier's records into one status per listed tag, then formats those statuses as a web
 * page and as a CSV of tags that need work. tagStates does the reading of records; indexHtml and
 * punchListCsv only format the vector it returned, so given the same vector they agree with each
 * other. The order of the I/O list is kept throughout, and a tag without a record stays in the
 * vector as pending.
 */
#include "dossier_index.h"

#include "csv_cell.h"
#include "html_text.h"
#include "file_system.h"

#include <map>

namespace rack_tool {

std::optional<std::vector<TagState>>
tagStates(const DossierFolder &folder, const std::vector<IoTag> &tags, std::string &problem) {
    std::vector<TagState> states;
    for (const IoTag &tag : tags) {
        TagState state;
        // Name and description come from the I/O list, although the record holds them too, so the
        // pages follow the list as it was read for this call.
        state.tag = tag.tag;
        state.description = tag.description;
        if (std::optional<std::string> stem = folder.latestRecord(tag.tag)) {
            std::string json;
            const std::string path = folder.path(*stem + ".json");
            std::optional<RecordSummary> summary;
            if (rack::fs::readFile(path, 1 << 20, json) == rack::fs::ReadResult::Read)
                summary = summaryOfRecord(json);
            // A file that cannot be read and a text that lacks an expected key both end here. The
            // whole call fails, since going on would show a tag that has a record as pending.
            if (!summary) {
                problem = "cannot read the record " + path;
                return std::nullopt;
            }
            state.verdict = summary->verdict;
            state.reason = summary->reason;
            state.record = *stem;
            state.started = summary->started;
            state.ended = summary->ended;
        }
        states.push_back(state);
    }
    return states;
}

std::string indexHtml(const std::vector<TagState> &states, const RunFacts &run) {
    std::map<std::string, int> totals;
    for (const TagState &state : states)
        ++totals[state.verdict];
    std::string out = pageStart("Loop check dossier") + "<h1>Loop check dossier</h1>\n<table>\n";
    auto row = [&](const char *name, const std::string &value) { out += htmlRow(name, value); };
    out += crewRows(run.crew);
    row("Last run started", run.started);
    row("Last run ended", run.ended);
    row("Tags", std::to_string(states.size()));
    // The fixed list sets the order of the rows, and indexing the map gives 0 for a verdict no tag
    // has, so all four rows appear even for an empty I/O list.
    for (const char *verdict : {"pass", "fail", "not checked", "pending"})
        row(verdict, std::to_string(totals[verdict]));
    // A digest broken anywhere rather than a label squeezed.
    out += "<tr><th>Manifest</th><td>" + std::to_string(run.records) +
           " record files, last link <code class=\"link\">" + htmlText(run.lastLink) +
           "</code></td></tr>\n";
    out += "</table>\n<h2>Tags</h2>\n<table><tr><th>Tag</th><th>Description</th><th>Verdict</th>"
           "<th>Reason</th><th>Record</th><th>Ended</th></tr>\n";
    for (const TagState &state : states) {
        // The link is relative, so the record's page has to lie in the same folder as the index. A
        // pending tag has no record and gets an empty cell.
        const std::string record = state.record.empty()
                                       ? ""
                                       : "<a href=\"" + htmlText(state.record) + ".html\">" +
                                             htmlText(state.record) + "</a>";
        // The verdict's text is shown as it is, but its class has only three values: "not checked"
        // is styled as a failure.
        out += "<tr><td>" + htmlText(state.tag) + "</td><td>" + htmlText(state.description) +
               "</td><td class=\"" +
               (state.verdict == "pass"      ? "pass"
                : state.verdict == "pending" ? "pending"
                                             : "fail") +
               "\">" + htmlText(state.verdict) + "</td><td>" + htmlText(state.reason) +
               "</td><td>" + record + "</td><td>" + htmlText(state.ended) + "</td></tr>\n";
    }
    return out + "</table>\n</body></html>\n";
}

// Pending tags are left out along with those that passed; with nothing to list, the result is the
// header line alone.
std::string punchListCsv(const std::vector<TagState> &states) {
    std::string out = "tag,description,verdict,reason,record\n";
    for (const TagState &state : states)
        if (state.verdict == "fail" || state.verdict == "not checked")
            out += csvCell(state.tag) + "," + csvCell(state.description) + "," +
                   csvCell(state.verdict) + "," + csvCell(state.reason) + "," +
                   csvCell(state.record) + "\n";
    return out;
}

} // namespace rack_tool
