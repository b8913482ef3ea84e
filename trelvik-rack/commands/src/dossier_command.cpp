// trelvik-rack dossier: what a loop check's dossier holds, and whether its
// records are still those the checks made.
#include "dossier_folder.h"
#include "dossier_index.h"
#include "file_system.h"
#include "json_text.h"
#include "sha256.h"
#include "subcommands.h"
#include "visible_text.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

namespace rack_tool {

namespace {

constexpr const char *kUsage = "trelvik-rack dossier status DIR [--json]\n"
                               "trelvik-rack dossier verify DIR\n";
constexpr const char *kHelp =
    "status: every tag of the dossier's I/O list and its state, pass, fail,\n"
    "not checked or pending, from its latest record; --json prints one object\n"
    "{\"tags\": [{\"tag\": ..., \"verdict\": ...}, ...], \"totals\": {...}}.\n"
    "verify: each record's SHA-256 and the chain of the manifest, in the order\n"
    "the records were made; exit status 0 when everything matches, 1 naming\n"
    "each record changed, added or removed. It ends with the manifest's last\n"
    "link, which index.html prints too: beside a signed copy of the index it\n"
    "shows records taken from the end with their manifest lines.\n";

// Refusals go to stderr and faults found by verify to stdout. Both end with status 1, so the
// stream is what tells them apart.
int refused(const std::string &reason) {
    std::fprintf(stderr, "trelvik-rack: %s\n", visibleText(reason).c_str());
    return 1;
}

// Returns 0 whatever the verdicts are: a failed tag is a result to show, and only an unreadable
// list or state gives 1.
int status(const DossierFolder &folder, bool json) {
    std::string problem;
    std::optional<std::vector<IoTag>> tags = readIoList(folder.path(kIoListCopyName), problem);
    if (!tags)
        return refused(problem);
    std::optional<std::vector<TagState>> states = tagStates(folder, *tags, problem);
    if (!states)
        return refused(problem);
    // Holds just the verdicts that occur. Reading totals[verdict] below adds a missing one as 0,
    // so all four are printed even for an empty list.
    std::map<std::string, int> totals;
    for (const TagState &state : *states)
        ++totals[state.verdict];
    const char *const verdicts[] = {"pass", "fail", "not checked", "pending"};
    if (json) {
        std::string out = "{\"tags\": [";
        // The last character written decides the comma: it is '[' before the first tag and '}'
        // after each one.
        for (const TagState &state : *states)
            out += std::string(out.back() == '[' ? "" : ", ") +
                   "{\"tag\": " + jsonString(state.tag) +
                   ", \"verdict\": " + jsonString(state.verdict) +
                   ", \"reason\": " + jsonString(state.reason) +
                   ", \"record\": " + jsonString(state.record) + "}";
        out += "], \"totals\": {";
        for (const char *verdict : verdicts)
            out += std::string(out.back() == '{' ? "" : ", ") + jsonString(verdict) + ": " +
                   std::to_string(totals[verdict]);
        std::printf("%s}}\n", out.c_str());
        return 0;
    }
    for (const TagState &state : *states)
        std::printf("%-16s %-12s %s\n", visibleText(state.tag).c_str(), state.verdict.c_str(),
                    visibleText(state.reason).c_str());
    std::printf("%zu tags:", states->size());
    // Compares pointers, not text. That works because the loop variable is copied from the same
    // array, so the fourth verdict ends the line: "3 tags: 2 pass, 0 fail, 0 not checked, 1
    // pending".
    for (const char *verdict : verdicts)
        std::printf(" %d %s%s", totals[verdict], verdict, verdict == verdicts[3] ? "\n" : ",");
    return 0;
}

// Both extensions have five characters, so one length serves both, and a bare ".json" is no
// record. The index is left out because it is rewritten and has no manifest line.
// "AO-101.json.unlisted" fails too, as it ends in neither extension.
bool isRecordName(const std::string &name) {
    for (const char *extension : {".json", ".html"})
        if (name.size() > 5 && name.compare(name.size() - 5, 5, extension) == 0)
            return name != "index.html";
    return false;
}

int verify(const DossierFolder &folder) {
    std::vector<std::string> faults;
    std::string chain(64, '0');
    std::set<std::string> listed;
    for (const ManifestEntry &entry : folder.entries()) {
        // Carries on from the recomputed link, not the one in the file. An altered name or digest
        // therefore breaks its own line and all later ones, while an altered chain field alone
        // breaks only its own.
        chain = chainedDigest(chain, entry.name, entry.sha256);
        if (chain != entry.chain)
            faults.push_back("the manifest's chain breaks at " + entry.name);
        // Entered before the file is read, so that an unreadable record is not reported a second
        // time as added.
        listed.insert(entry.name);
        std::string text;
        const rack::fs::ReadResult read =
            rack::fs::readFile(folder.path(entry.name), 64 << 20, text);
        if (read == rack::fs::ReadResult::Missing)
            faults.push_back("removed: " + entry.name);
        else if (read != rack::fs::ReadResult::Read)
            faults.push_back("unreadable: " + entry.name);
        else if (sha256Hex(text) != entry.sha256)
            faults.push_back("changed: " + entry.name);
    }
    std::error_code error;
    std::set<std::string> found, setAside;
    // If the folder cannot be opened, the loop has nothing to visit and the error is reported
    // after it. The sets put the names in order, whatever order the folder gives them in.
    for (const auto &file : std::filesystem::directory_iterator(folder.directory(), error)) {
        const std::string name = file.path().filename().string();
        if (isRecordName(name))
            found.insert(name);
        else if (name.find(".unlisted") != std::string::npos)
            setAside.insert(name);
    }
    for (const std::string &name : found)
        if (!listed.count(name))
            faults.push_back("added: " + name);
    if (error)
        faults.push_back("cannot list " + folder.directory());
    for (const std::string &fault : faults)
        std::printf("%s\n", visibleText(fault).c_str());
    // What a run found in a record's place and moved aside is no record.
    for (const std::string &name : setAside)
        std::printf("kept aside, in no record: %s\n", visibleText(name).c_str());
    // Files kept aside are printed but do not change the exit status.
    if (!faults.empty())
        return 1;
    // Counts files, not records: one check with its .json and .html gives 2. An empty manifest
    // gives 0 and a link of 64 zeros.
    std::printf("%zu record files match the manifest; its last link is %s\n",
                folder.entries().size(), folder.lastLink().c_str());
    return 0;
}

} // namespace

const SubcommandTexts dossierTexts = {kUsage, kHelp};

int dossierCommand(int argc, char **argv) {
    std::string problem;
    std::optional<Arguments> arguments = parseArguments(argc, argv, 2, {}, {"--json"}, problem);
    if (!arguments)
        return usageError(problem, kUsage);
    const std::vector<std::string> &words = arguments->words;
    if (words.size() != 2 || (words[0] != "status" && words[0] != "verify"))
        return usageError("", kUsage);
    // The parser accepts --json for either word, so verify has to turn it down here.
    if (words[0] == "verify" && arguments->has("--json"))
        return usageError("verify takes no --json", kUsage);
    // Opened without creating, so a mistyped DIR is refused rather than made.
    DossierFolder folder(words[1]);
    if (!folder.open(false, problem))
        return refused(problem);
    // Every run keeps its I/O list beside the records, before the first.
    std::error_code error;
    // A folder without a manifest opens as an empty one, so without this test verify could report
    // that 0 files match in a folder that was never a dossier.
    if (!std::filesystem::exists(folder.path(kIoListCopyName), error))
        return refused(folder.directory() + " holds no dossier: it has no " + kIoListCopyName);
    return words[0] == "status" ? status(folder, arguments->has("--json")) : verify(folder);
}

} // namespace rack_tool
