#include "dossier_run.h"

#include "child_processes.h"
#include "chosen_link.h"
#include "dossier_folder.h"
#include "dossier_index.h"
#include "dossier_tag_check.h"
#include "file_system.h"
#include "interruption.h"
#include "link_bus.h"
#include "module_facts.h"
#include "run_progress.h"
#include "technician_prompt.h"
#include "trace_entry.h"
#include "visible_text.h"

#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string_view>
#include <algorithm>

namespace rack_tool {

const char *const kIoListUsage =
    "trelvik-rack loopcheck --io-list FILE --dossier DIR [--readings FILE]\n"
    "    [--technician NAME] [--witness NAME] [--instrument TEXT]\n"
    "    [--calibrated-until YYYY-MM-DD] [--redo TAG]... [--link LINK]\n";
const char *const kIoListHelp =
    "With --io-list, every tag of a plant's I/O list (a CSV file with the header\n"
    "tag,description,link,channel,range,field,tolerance,points) is checked into\n"
    "the dossier folder DIR: one record per tag (TAG.html, TAG.json), written\n"
    "once, index.html with every tag's status, punch-list.csv with each tag that\n"
    "failed or could not be checked, and a manifest of the records' SHA-256.\n"
    "Readings come from the technician at a prompt, or from --readings FILE with\n"
    "the header tag,point,as found,as left. Run again, only the tags without a\n"
    "record are checked; --redo TAG checks one again beside its earlier record.\n"
    "Exit status 0 when every tag passes.\n";

namespace {

int refused(const std::string &reason) {
    std::fprintf(stderr, "trelvik-rack: %s\n", visibleText(reason).c_str());
    return 1;
}

std::string now() {
    return rack::localTimeText(std::chrono::system_clock::now());
}

bool isDate(const std::string &text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    std::optional<long long> year = wholeInteger(text.substr(0, 4)),
                             month = wholeInteger(text.substr(5, 2)),
                             day = wholeInteger(text.substr(8, 2));
    if (!year || !month || !day || text.find('+') != std::string::npos)
        return false;
    const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(*year)),
                                           std::chrono::month(static_cast<unsigned>(*month)),
                                           std::chrono::day(static_cast<unsigned>(*day))};
    return date.ok();
}

std::string askName(const std::optional<std::string> &given, const char *prompt) {
    return given ? *given : askTechnician(prompt).value_or("");
}

// A reading no tag will use is most often a typing slip in the file.
void warnOfStrayReadings(const std::string &path, const TagReadings &readings,
                         const std::vector<IoTag> &tags) {
    for (const auto &entry : readings) {
        const auto &key = entry.first;
        auto tag = std::find_if(tags.begin(), tags.end(),
                                [&](const IoTag &listed) { return listed.tag == key.first; });
        if (tag == tags.end())
            std::fprintf(stderr, "trelvik-rack: %s gives %s, which the I/O list has not\n",
                         visibleText(path).c_str(), visibleText(key.first).c_str());
        else if (std::find(tag->points.begin(), tag->points.end(), key.second) == tag->points.end())
            std::fprintf(stderr, "trelvik-rack: %s gives %s at %s %%, not one of its points\n",
                         visibleText(path).c_str(), visibleText(key.first).c_str(),
                         numberText(key.second).c_str());
    }
}

// The tags of each link in the list's order, the links in the order they
// first appear.
using LinkTags = std::vector<std::pair<std::string, std::vector<const IoTag *>>>;

// The links' buses, a text that is no link being one of its own; each
// text looked at once (a profile's port is read from the profile).
class Buses {
public:
    const std::string &of(const std::string &linkText) {
        auto found = keys_.find(linkText);
        if (found == keys_.end())
            found = keys_.emplace(linkText, busOfLink(linkText).value_or("text:" + linkText)).first;
        return found->second;
    }

private:
    std::map<std::string, std::string> keys_;
};

constexpr const char *kRecordLockName = ".record.lock";
// Not in the usage: the run gives it to the processes it starts, one for
// each bus, naming a link of the bus whose tags they check.
constexpr const char *kCheckingLinkOption = "--checking-link";
constexpr size_t kBusesAtOnce = 16;

class Run {
public:
    Run(DossierFolder &folder, const std::vector<IoTag> &tags, RunFacts &facts)
        : folder_(folder), tags_(tags), facts_(facts) {}

    // Records the tag's check; false, with `problem`, when it cannot be.
    bool record(TagRecord &record, std::string &problem) {
        // The tag's records are this process's alone: its files are written
        // before the lock is taken.
        record.supersedes = folder_.latestRecord(record.tag.tag).value_or("");
        const std::string stem = folder_.nextRecord(record.tag.tag), json = recordJson(record),
                          html = recordHtml(record);
        std::vector<std::string> setAside;
        const bool written = folder_.writeRecord(stem, json, html, setAside, problem);
        for (const std::string &note : setAside)
            std::fprintf(stderr, "trelvik-rack: %s\n", visibleText(folder_.path(note)).c_str());
        if (!written)
            return false;
        // The processes checking other links add theirs in between: the
        // manifest is read again under the lock, and the chain goes on.
        rack::fs::ExclusiveLock lock(folder_.path(kRecordLockName));
        if (!lock.held()) {
            problem = "cannot lock " + folder_.path(kRecordLockName);
            return false;
        }
        if (!folder_.refresh(problem) || !folder_.addToManifest(stem, json, html, problem))
            return false;
        RunProgress progress = readProgress(folder_);
        progress.count(record.verdict);
        writeProgress(folder_, progress);
        std::printf("%s: %s%s\n%s\n", visibleText(record.tag.tag).c_str(), record.verdict.c_str(),
                    record.reason.empty() ? "" : (" (" + visibleText(record.reason) + ")").c_str(),
                    progress.line().c_str());
        std::fflush(stdout);
        return true;
    }
    // Checks the links' tags one after another; false, with `problem`, when
    // a record cannot be written.
    bool checkLinks(const LinkTags &links, const ChosenLink &defaultLink,
                    const TagReadings *readings, std::string &problem) {
        for (const auto &[text, linkTags] : links) {
            ModuleLink link(text);
            LearntModules modules;
            const std::string described = text.empty() ? defaultLink.described() : text;
            for (const IoTag *tag : linkTags) {
                TagRecord record;
                record.tag = *tag;
                record.link = described;
                record.crew = facts_.crew;
                TagOutcome outcome = TagOutcome::Recorded;
                if (!link.opened()) {
                    record.started = record.ended = now();
                    record.verdict = "not checked";
                    record.reason = "unreachable: " + link.reason();
                    record.errors.push_back(record.reason);
                } else {
                    outcome = checkTag(link, readings, modules, record);
                }
                if (outcome == TagOutcome::Pending) {
                    std::printf("%s: pending (no reading in the readings file)\n",
                                visibleText(tag->tag).c_str());
                    std::fflush(stdout);
                    continue;
                }
                if (!this->record(record, problem))
                    return false;
                if (outcome == TagOutcome::Stopped)
                    return true;
            }
        }
        return true;
    }
    // The index and the punch list as the records now stand.
    bool summarise(std::vector<TagState> &states, std::string &problem) {
        if (!folder_.open(false, problem))
            return false;
        std::optional<std::vector<TagState>> read = tagStates(folder_, tags_, problem);
        if (!read)
            return false;
        states = *read;
        facts_.ended = now();
        facts_.records = folder_.entries().size();
        facts_.lastLink = folder_.lastLink();
        return folder_.writeSummary("index.html", indexHtml(states, facts_), problem) &&
               folder_.writeSummary("punch-list.csv", punchListCsv(states), problem);
    }

private:
    DossierFolder &folder_;
    const std::vector<IoTag> &tags_;
    RunFacts &facts_;
};

// The command line of the process that checks one link's tags: the run's
// own, the I/O list as the dossier keeps it (the one the run read) and the
// crew named so that none is asked again.
std::vector<std::string> linkCheckArguments(const Arguments &arguments, const DossierFolder &folder,
                                            const CheckCrew &crew,
                                            const std::set<std::string> &redo,
                                            const std::string &link) {
    std::vector<std::string> words = {"loopcheck",
                                      "--io-list",
                                      folder.path(kIoListCopyName),
                                      "--dossier",
                                      *arguments.option("--dossier"),
                                      "--readings",
                                      *arguments.option("--readings"),
                                      "--technician",
                                      crew.technician,
                                      "--witness",
                                      crew.witness,
                                      "--instrument",
                                      crew.instrument,
                                      kCheckingLinkOption,
                                      link};
    if (!crew.calibratedUntil.empty())
        words.insert(words.end(), {"--calibrated-until", crew.calibratedUntil});
    if (std::optional<std::string> given = arguments.option("--link"))
        words.insert(words.end(), {"--link", *given});
    for (const std::string &tag : redo)
        words.insert(words.end(), {"--redo", tag});
    return words;
}

} // namespace

bool namesIoList(int argc, char **argv) {
    for (int i = 2; i < argc && std::string_view(argv[i]) != "--"; ++i)
        if (std::string_view(argv[i]) == "--io-list" ||
            std::string_view(argv[i]).rfind("--io-list=", 0) == 0)
            return true;
    return false;
}

int ioListCheck(int argc, char **argv) {
    std::string problem;
    std::optional<Arguments> arguments = parseArguments(
        argc, argv, 2,
        {"--io-list", "--dossier", "--readings", "--technician", "--witness", "--instrument",
         "--calibrated-until", "--redo", "--link", kCheckingLinkOption},
        {}, problem);
    if (!arguments)
        return usageError(problem, kIoListUsage);
    if (!arguments->words.empty())
        return usageError("channels come from the I/O list, not the command line: " +
                              arguments->words.front(),
                          kIoListUsage);
    const std::optional<std::string> listPath = arguments->option("--io-list"),
                                     directory = arguments->option("--dossier"),
                                     readingsPath = arguments->option("--readings"),
                                     checkingLink = arguments->option(kCheckingLinkOption);
    if (!listPath || !directory)
        return usageError("--io-list and --dossier go together", kIoListUsage);
    if (checkingLink && !readingsPath)
        return usageError(std::string(kCheckingLinkOption) + " takes --readings", kIoListUsage);
    std::optional<std::vector<IoTag>> tags = readIoList(*listPath, problem);
    if (!tags) {
        std::fprintf(stderr, "trelvik-rack: %s\n", visibleText(problem).c_str());
        return 2;
    }
    RunFacts facts;
    facts.crew.calibratedUntil = arguments->option("--calibrated-until").value_or("");
    if (!facts.crew.calibratedUntil.empty()) {
        if (!isDate(facts.crew.calibratedUntil))
            return usageError("not a date YYYY-MM-DD: " + facts.crew.calibratedUntil, kIoListUsage);
        if (facts.crew.calibratedUntil < now().substr(0, 10))
            return refused("the instrument's calibration ran out on " + facts.crew.calibratedUntil);
    }
    std::set<std::string> redo;
    for (const std::string &tag : arguments->options["--redo"]) {
        bool listed = false;
        for (const IoTag &item : *tags)
            listed = listed || item.tag == tag;
        if (!listed)
            return usageError("--redo names a tag the I/O list has not: " + tag, kIoListUsage);
        redo.insert(tag);
    }
    std::optional<TagReadings> readings;
    if (readingsPath) {
        if (!(readings = readTagReadings(*readingsPath, problem)))
            return refused(problem);
        if (!checkingLink)
            warnOfStrayReadings(*readingsPath, *readings, *tags);
    }
    int status = 0;
    std::optional<ChosenLink> defaultLink = chooseLink(*arguments, kIoListUsage, status);
    if (!defaultLink)
        return status;
    if (!loadModuleLibrary())
        return 1;

    DossierFolder folder(*directory);
    if (!folder.open(!checkingLink, problem))
        return refused(problem);
    // The run's lock is held by the process that started the run; those
    // it started for its links take only the record lock.
    std::optional<rack::fs::ExclusiveLock> lock;
    if (!checkingLink) {
        // A second run into the folder would wait, unseen, for as long as
        // the first one's technician takes: it is refused.
        lock.emplace(folder.path(".lock"), rack::fs::ExclusiveLock::IfHeld::Fail);
        if (lock->heldElsewhere())
            return refused("another run is checking into " + folder.directory() +
                           ": let it end, or check into another folder");
        if (!lock->held())
            return refused("cannot lock " + folder.path(".lock"));
        if (!folder.open(false, problem))
            return refused(problem);
        std::string listText;
        if (rack::fs::readFile(*listPath, 64 << 20, listText) != rack::fs::ReadResult::Read)
            return refused("cannot read " + *listPath);
        if (!folder.writeSummary(kIoListCopyName, listText, problem))
            return refused(problem);
    }

    facts.crew.technician = askName(arguments->option("--technician"), "Technician's name: ");
    facts.crew.witness = askName(arguments->option("--witness"), "Witness's name: ");
    facts.crew.instrument =
        askName(arguments->option("--instrument"), "Test instrument (make, model, serial): ");
    facts.started = now();

    LinkTags links;
    Buses buses;
    size_t toCheck = 0;
    for (const IoTag &tag : *tags) {
        if (folder.latestRecord(tag.tag) && !redo.count(tag.tag))
            continue;
        const std::string text = tag.link.empty() ? defaultLink->openText : tag.link;
        if (checkingLink && buses.of(text) != buses.of(*checkingLink))
            continue;
        auto found = std::find_if(links.begin(), links.end(),
                                  [&](const auto &link) { return link.first == text; });
        if (found == links.end())
            found = links.insert(links.end(), {text, {}});
        found->second.push_back(&tag);
        ++toCheck;
    }

    Run run(folder, *tags, facts);
    if (checkingLink)
        return run.checkLinks(links, *defaultLink, &*readings, problem) ? 0 : refused(problem);
    writeProgress(folder, RunProgress{toCheck});
    // A signal leaves the tag under way pending, its output put back; the
    // index and the punch list still say what was done.
    try {
        // With readings from a file the buses are checked side by side,
        // each by a process of its own (the module library calls one link
        // at a time within a process), the links of one bus one after
        // another.
        std::set<std::string> seen;
        std::vector<std::string> firstLinks;
        for (const auto &link : links)
            if (seen.insert(buses.of(link.first)).second)
                firstLinks.push_back(link.first);
        if (readings && firstLinks.size() > 1) {
            ChildProcesses children;
            bool started = true;
            // A plant's hundred couplers are not a hundred processes at once.
            for (size_t next = 0; next < firstLinks.size() || children.running();) {
                while (started && next < firstLinks.size() && children.running() < kBusesAtOnce &&
                       !interruptingSignal())
                    started = children.start(linkCheckArguments(*arguments, folder, facts.crew,
                                                                redo, firstLinks[next++]));
                if (!started || interruptingSignal())
                    next = firstLinks.size();
                children.waitForSome();
            }
            stopIfInterrupted();
            if (!started)
                problem = "cannot start the check of every link";
        } else {
            run.checkLinks(links, *defaultLink, readings ? &*readings : nullptr, problem);
        }
    } catch (const Interrupted &) {
        std::vector<TagState> states;
        run.summarise(states, problem);
        throw;
    }
    if (!problem.empty())
        refused(problem);
    std::vector<TagState> states;
    if (!run.summarise(states, problem))
        return refused(problem);
    std::printf("Dossier in %s\n", visibleText(folder.directory()).c_str());
    for (const TagState &state : states)
        if (state.verdict != "pass")
            return 1;
    return problem.empty() ? 0 : 1;
}

} // namespace rack_tool
