// trelvik-rack loopcheck: steps channels through test points and records
// what the field instrument reads, as found and as left.
#include "visible_text.h"
#include "chosen_link.h"
#include "interruption.h"
#include "loop_check.h"
#include "module_facts.h"
#include "restore_guard.h"
#include "subcommands.h"
#include "trace_entry.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

namespace rack_tool {

namespace {

constexpr const char *kUsage =
    "trelvik-rack loopcheck SLOT[.CHANNEL]... [--points P,P,...] [--tolerance PERCENT]\n"
    "    [--tag TAG]... [--description TEXT]... [--technician NAME]\n"
    "    [--readings FILE] [--csv FILE] [--report FILE] [--link LINK]\n";
constexpr const char *kHelp =
    "A loop check: each channel (every channel of a SLOT, or SLOT.CHANNEL) is\n"
    "written at each test point, by default 0, 25, 50, 75 and 100 % of its range\n"
    "(--points), and the reading at the field instrument, in the channel's unit,\n"
    "is asked for (as found). Its error in percent of span is held against the\n"
    "tolerance (--tolerance, default 0.5) and marked PASS or FAIL. After an\n"
    "adjustment a second round records the readings as left. --tag and\n"
    "--description, once per channel in order, and --technician are asked for\n"
    "when absent. --readings FILE takes the readings from a CSV file instead,\n"
    "one row per point: channel (SLOT.CHANNEL), point (%), as found, and as left\n"
    "(empty for none), as a logging meter writes them.\n"
    "\n"
    "Every reading goes to a CSV file (--csv, default loopcheck.csv) and to an\n"
    "HTML report ready to print (--report, default loopcheck.html): a summary and\n"
    "one page per channel with its settings, its points and a chart of the error\n"
    "with the tolerance band. Each output is put back to the value it had, and the\n"
    "report says so. Exit status 0 when every channel passes its last round.\n";

int refused(const std::string &reason) {
    std::fprintf(stderr, "trelvik-rack: %s\n", visibleText(reason).c_str());
    return 1;
}

// One line from the technician; nothing at the end of the input. A signal
// while it waits unwinds the command (Interrupted).
std::optional<std::string> ask(const std::string &prompt) {
    std::fputs(prompt.c_str(), stdout);
    std::fflush(stdout);
    std::optional<std::string> line = readInputLine();
    while (line && !line->empty() && (line->back() == '\r' || line->back() == ' '))
        line->pop_back();
    return line;
}

using ReadingKey = std::tuple<int, int, double>; // slot, channel, point
struct FileReading {
    double asFound;
    std::optional<double> asLeft;
};

std::optional<std::map<ReadingKey, FileReading>> readReadings(const std::string &path,
                                                              std::string &problem) {
    std::ifstream in(path);
    if (!in) {
        problem = "cannot read " + path;
        return std::nullopt;
    }
    std::map<ReadingKey, FileReading> readings;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || (number == 1 && line.rfind("channel", 0) == 0))
            continue;
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, ',');)
            fields.push_back(field);
        if (line.back() == ',')
            fields.push_back("");
        std::optional<Place> place = fields.size() >= 3 ? parsePlace(fields[0]) : std::nullopt;
        std::optional<float> point = fields.size() >= 3 ? wholeFloat(fields[1]) : std::nullopt;
        std::optional<double> found = fields.size() >= 3 ? wholeDouble(fields[2]) : std::nullopt;
        std::optional<double> left = fields.size() >= 4 && !fields[3].empty()
                                         ? wholeDouble(fields[3])
                                         : std::optional<double>();
        bool leftOk = fields.size() < 4 || fields[3].empty() || left;
        if (!place || !place->channel || !point || !found || !leftOk || fields.size() > 4) {
            problem = path + ":" + std::to_string(number) +
                      ": not channel,point,as found[,as left]: " + line;
            return std::nullopt;
        }
        readings[{place->slot, *place->channel, *point}] = {*found, left};
    }
    return readings;
}

std::optional<std::vector<double>> parsePoints(const std::string &text) {
    std::vector<double> points;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');) {
        std::optional<float> point = wholeFloat(item);
        if (!point || *point < 0 || *point > 100)
            return std::nullopt;
        points.push_back(*point);
    }
    if (points.empty() || text.back() == ',')
        return std::nullopt;
    return points;
}

// The channel's facts and settings, and its output as it stands.
std::optional<LoopChannel> prepare(ModuleLink &link, int slot, int channel, std::string &problem) {
    std::optional<ModuleFacts> facts = learnModule(link, slot, problem);
    if (!facts)
        return std::nullopt;
    if (facts->slot != ModuleFacts::Slot::Module) {
        problem = "slot " + std::to_string(slot) + " holds no module";
        return std::nullopt;
    }
    if (!facts->low || !facts->high || *facts->high <= *facts->low) {
        problem = "the range of the module in slot " + std::to_string(slot) + " is not known";
        return std::nullopt;
    }
    LoopChannel loop;
    loop.slot = slot;
    loop.channel = channel;
    loop.total = facts->channels;
    loop.kind = facts->kind();
    loop.unit = facts->unit;
    loop.low = *facts->low;
    loop.high = *facts->high;
    loop.watchdog = facts->watchdog;
    CallResult r = link.readPowerOn(slot, channel, loop.total, loop.powerOn);
    if (r)
        r = link.readSafe(slot, channel, loop.total, loop.safe);
    if (r)
        r = link.readOutput(slot, channel, loop.total, loop.outputBefore);
    if (!r) {
        problem = r.reason;
        return std::nullopt;
    }
    return loop;
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

class Session {
public:
    Session(ModuleLink &link, LoopCheck &check,
            const std::optional<std::map<ReadingKey, FileReading>> &file)
        : link_(link), check_(check), file_(file) {}

    // One round over the channel's points; false, with `problem`, when a
    // write is refused or the readings run out.
    bool round(LoopChannel &channel, bool asLeft, std::string &problem) {
        std::printf("%s, %s:\n",
                    visibleText(channel.tag.empty() ? "channel " + std::to_string(channel.slot) +
                                                          "." + std::to_string(channel.channel)
                                                    : channel.tag)
                        .c_str(),
                    asLeft ? "as left" : "as found");
        for (LoopPoint &point : channel.points) {
            // Readings from a file give no prompt to wait at.
            stopIfInterrupted();
            if (CallResult r =
                    link_.writeOutput(channel.slot, channel.channel, channel.total, point.expected);
                !r) {
                problem = r.reason;
                return false;
            }
            std::optional<double> reading = this->reading(channel, point, asLeft);
            if (!reading) {
                problem = "no reading was given for " + fixed(point.percent, 0) + " %";
                return false;
            }
            (asLeft ? point.asLeft : point.asFound) = *reading;
            double error = channel.error(*reading, point.expected);
            std::printf("  %5s %% %10s %s: read %s, error %+.3f %% of span: %s\n",
                        fixed(point.percent, 0).c_str(), numberText(point.expected).c_str(),
                        channel.unit.c_str(), numberText(*reading).c_str(), error,
                        std::fabs(error) <= check_.tolerance + 1e-9 ? "PASS" : "FAIL");
        }
        return true;
    }

    bool wantsAsLeft(const LoopChannel &channel) {
        if (file_) {
            for (const LoopPoint &point : channel.points) {
                auto found = file_->find({channel.slot, channel.channel, point.percent});
                if (found != file_->end() && found->second.asLeft)
                    return true;
            }
            return false;
        }
        std::optional<std::string> answer =
            ask("Adjust the instrument if needed; an as-left round? [y/N] ");
        return answer && (*answer == "y" || *answer == "Y" || *answer == "yes");
    }

private:
    std::optional<double> reading(const LoopChannel &channel, const LoopPoint &point, bool asLeft) {
        if (file_) {
            auto found = file_->find({channel.slot, channel.channel, point.percent});
            if (found == file_->end())
                return std::nullopt;
            return asLeft ? found->second.asLeft : std::optional<double>(found->second.asFound);
        }
        for (;;) {
            std::optional<std::string> answer =
                ask("  " + fixed(point.percent, 0) + " % = " + numberText(point.expected) + " " +
                    channel.unit + " written; reading at the instrument (" + channel.unit + "): ");
            if (!answer)
                return std::nullopt;
            if (std::optional<double> value = wholeDouble(*answer))
                return value;
            std::printf("  not a number: %s\n", answer->c_str());
        }
    }

    ModuleLink &link_;
    LoopCheck &check_;
    const std::optional<std::map<ReadingKey, FileReading>> &file_;
};

bool writeFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    return static_cast<bool>(out << text) && static_cast<bool>(out.flush());
}

int loopcheck(int argc, char **argv) {
    std::string problem;
    std::optional<Arguments> arguments =
        parseArguments(argc, argv, 2,
                       {"--link", "--points", "--tolerance", "--tag", "--description",
                        "--technician", "--readings", "--csv", "--report"},
                       {}, problem);
    if (!arguments)
        return usageError(problem, kUsage);
    std::vector<Place> places;
    for (const std::string &word : arguments->words) {
        std::optional<Place> place = parsePlace(word);
        if (!place)
            return usageError("not a slot or SLOT.CHANNEL: " + word, kUsage);
        places.push_back(*place);
    }
    if (places.empty())
        return usageError("", kUsage);
    std::vector<double> percents = {0, 25, 50, 75, 100};
    if (std::optional<std::string> text = arguments->option("--points")) {
        std::optional<std::vector<double>> points = parsePoints(*text);
        if (!points)
            return usageError("not test points of 0 to 100 %: " + *text, kUsage);
        percents = *points;
    }
    LoopCheck check;
    if (std::optional<std::string> text = arguments->option("--tolerance")) {
        std::optional<double> tolerance = wholeDouble(*text);
        if (!tolerance || *tolerance <= 0)
            return usageError("not a tolerance in percent of span: " + *text, kUsage);
        check.tolerance = *tolerance;
    }
    std::optional<std::map<ReadingKey, FileReading>> file;
    if (std::optional<std::string> path = arguments->option("--readings")) {
        if (!(file = readReadings(*path, problem)))
            return refused(problem);
    }
    const std::string csvPath = arguments->option("--csv").value_or("loopcheck.csv");
    const std::string reportPath = arguments->option("--report").value_or("loopcheck.html");

    int status = 0;
    ChosenLink chosen;
    std::unique_ptr<ModuleLink> opened = openChosenLink(*arguments, kUsage, status, &chosen);
    if (!opened)
        return status;
    ModuleLink &link = *opened;
    check.link = chosen.described();
    check.started = rack::localTimeText(std::chrono::system_clock::now());

    for (const Place &place : places) {
        std::optional<int> total =
            place.channel ? std::optional<int>(1) : channelCount(link, place.slot, problem);
        if (!total)
            return refused(problem);
        int first = place.channel.value_or(0), last = place.channel ? first : *total - 1;
        for (int channel = first; channel <= last; ++channel) {
            std::optional<LoopChannel> loop = prepare(link, place.slot, channel, problem);
            if (!loop)
                return refused(problem);
            if (loop->channel >= loop->total)
                return refused("channel " + std::to_string(channel) + " is outside 0 to " +
                               std::to_string(loop->total - 1));
            for (double percent : percents)
                loop->points.push_back(
                    {percent, static_cast<float>(loop->low + percent / 100 * loop->span()),
                     std::nullopt, std::nullopt});
            check.channels.push_back(std::move(*loop));
        }
    }

    std::optional<std::string> technician = arguments->option("--technician");
    check.technician = technician ? *technician : ask("Technician's name: ").value_or("");
    const std::vector<std::string> tags = arguments->options["--tag"],
                                   descriptions = arguments->options["--description"];
    Session session(link, check, file);
    // Holds the output of the channel under test, to be put back however
    // its round ends.
    RestoreGuard guard(link);
    bool completed = true;
    for (size_t i = 0; i < check.channels.size(); ++i) {
        LoopChannel &channel = check.channels[i];
        std::string place = std::to_string(channel.slot) + "." + std::to_string(channel.channel);
        std::printf("Channel %s: %s, %s\n", place.c_str(), channel.kind.c_str(),
                    rangeText(channel.low, channel.high, channel.unit).c_str());
        channel.tag = i < tags.size() ? tags[i] : ask("Tag of " + place + ": ").value_or("");
        channel.description = i < descriptions.size()
                                  ? descriptions[i]
                                  : ask("Description of " + place + ": ").value_or("");
        guard.keepOutput(channel.slot, channel.channel, channel.total, channel.outputBefore,
                         channel.unit);
        bool done = session.round(channel, false, problem) &&
                    (!session.wantsAsLeft(channel) || session.round(channel, true, problem));
        const CallResult put = guard.putBack().front().result;
        channel.restoredOk = put.ok;
        channel.restored =
            put ? "restored to " + numberText(channel.outputBefore) + " " + channel.unit
                : "NOT restored to " + numberText(channel.outputBefore) + " " + channel.unit +
                      ": " + put.reason;
        std::printf("%s: %s; output %s\n",
                    visibleText(channel.tag.empty() ? place : channel.tag).c_str(),
                    channel.finalPass(check.tolerance) ? "PASS" : "FAIL",
                    visibleText(channel.restored).c_str());
        if (!done) {
            std::fprintf(stderr, "trelvik-rack: loop check of %s stopped: %s\n", place.c_str(),
                         visibleText(problem).c_str());
            completed = false;
            check.channels.resize(i + 1);
            break;
        }
    }
    if (!writeFile(csvPath, loopCheckCsv(check)))
        return refused("cannot write " + csvPath);
    if (!writeFile(reportPath, loopCheckHtml(check)))
        return refused("cannot write " + reportPath);
    std::printf("Readings in %s, report in %s\n", csvPath.c_str(), reportPath.c_str());
    bool allPass = completed;
    for (const LoopChannel &channel : check.channels)
        allPass = allPass && channel.finalPass(check.tolerance) && channel.restoredOk;
    return allPass ? 0 : 1;
}

} // namespace

const SubcommandTexts loopcheckTexts = {kUsage, kHelp};

int loopcheckCommand(int argc, char **argv) {
    return runInterruptible([&] { return loopcheck(argc, argv); });
}

} // namespace rack_tool
