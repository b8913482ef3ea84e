// trelvik-rack loopcheck: steps channels through test points and records
// what the field instrument reads, as found and as left.
#include "visible_text.h"
#include "chosen_link.h"
#include "dossier_run.h"
#include "file_system.h"
#include "interruption.h"
#include "loop_check.h"
#include "module_facts.h"
#include "profile_reader.h"
#include "restore_guard.h"
#include "subcommands.h"
#include "technician_prompt.h"
#include "trace_entry.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <tuple>

namespace rack_tool {

namespace {

// Shown with a usage error and, through loopcheckTexts, with the help. An option added here must
// also go in the list that loopcheck() gives to parseArguments, and the other way round.
constexpr const char *kUsage =
    "trelvik-rack loopcheck SLOT[.CHANNEL]... [--points P,P,...] [--tolerance PERCENT]\n"
    "    [--range LOW..HIGH] [--tag TAG]... [--description TEXT]... [--technician NAME]\n"
    "    [--instrument TEXT] [--calibrated-until YYYY-MM-DD]\n"
    "    [--readings FILE] [--csv FILE] [--report FILE] [--link LINK]\n";
// The default points and file names told here are set in loopcheck(), so a change to one needs the
// same change to the other.
constexpr const char *kHelp =
    "A loop check: each channel (every channel of a SLOT, or SLOT.CHANNEL) is\n"
    "written at each test point, by default 0, 25, 50, 75 and 100 % of the loop's\n"
    "range (--points), and the reading at the field instrument, in the channel's\n"
    "unit, is asked for (as found). The loop's range is the channel's own unless\n"
    "--range gives it, in the channel's unit (--range 4..20 on a 0 to 20 mA\n"
    "channel). The error in percent of the loop's span is held against the\n"
    "tolerance (--tolerance, default 0.5) and marked PASS or FAIL. After an\n"
    "adjustment a second round records the readings as left. --tag and\n"
    "--description, once per channel in order, and --technician are asked for\n"
    "when absent; --instrument and --calibrated-until (not in the past) name the\n"
    "test instrument in the report. --readings FILE takes the readings from a\n"
    "CSV file instead, one row per point tested: channel (SLOT.CHANNEL), point\n"
    "(%), as found, and as left (empty for none), as a logging meter writes them.\n"
    "A watchdog armed on a module under check is refreshed while the check runs.\n"
    "\n"
    "Every reading goes to a CSV file (--csv, default loopcheck.csv) and to an\n"
    "HTML report ready to print (--report, default loopcheck.html): a summary and\n"
    "one page per channel with its settings, its points and a chart of the error\n"
    "with the tolerance band, and lines to sign. Each output is put back to the\n"
    "value it had, and the report says so. A check that stops (a missing reading,\n"
    "the end of the input, a signal, a module in its safe state) keeps the\n"
    "readings taken so far and says why it stopped. Exit status 0 when every\n"
    "channel passes its last round.\n";

// Gives back 1 so that a caller can print the reason and leave with the failing exit status in one
// statement. The reason may hold text from a file, an argument or the device, so it goes through
// visibleText before it is printed.
int refused(const std::string &reason) {
    std::fprintf(stderr, "trelvik-rack: %s\n", visibleText(reason).c_str());
    return 1;
}

// The armed watchdogs of the modules under check, refreshed while the
// check waits.
using ReadingKey = std::tuple<int, int, double>; // slot, channel, point
// What one row of the readings file holds once its slot, channel and point have become the key.
struct FileReading {
    double asFound;
    // Empty when the row has no fourth field or leaves it blank. wantsAsLeft() decides from this
    // whether a second round is run.
    std::optional<double> asLeft;
    // Kept past the parsing because loopcheck() may refuse the row later, once the channels of the
    // modules are known, and then still names its line.
    int line;
};

// A place without a channel stands for its whole slot, so it matches whatever channel number the
// row gives. With slot 1 asked for, a row for 1.7 is accepted here even if the module has four
// channels; loopcheck() looks at that again after asking the module.
bool tested(const std::vector<Place> &places, const Place &row) {
    return std::any_of(places.begin(), places.end(), [&](const Place &place) {
        return place.slot == row.slot && (!place.channel || place.channel == row.channel);
    });
}

// One row per point tested: a row twice, or for a point or channel not
// tested, is refused with its line, since its reading would be lost or
// taken for another's.
std::optional<std::map<ReadingKey, FileReading>> readReadings(const std::string &path,
                                                              const std::vector<double> &percents,
                                                              const std::vector<Place> &places,
                                                              std::string &problem) {
    // Opened as binary so that line ends arrive as they are in the file; the carriage return of a
    // CRLF file is taken off below.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problem = "cannot read " + path;
        return std::nullopt;
    }
    // Keyed by slot, channel and point, so the rows may stand in another order than the one the
    // points are tested in.
    std::map<ReadingKey, FileReading> readings;
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        // A spreadsheet starts its file with a byte order mark.
        if (number == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        // Done before the test for an empty line, so that a blank line in a CRLF file is skipped
        // too, and before the fields are split, so that the last number does not end in a carriage
        // return.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || (number == 1 && line.rfind("channel", 0) == 0))
            continue;
        const std::string at = path + ":" + std::to_string(number) + ": ";
        std::vector<std::string> fields;
        std::stringstream row(line);
        for (std::string field; std::getline(row, field, ',');)
            fields.push_back(field);
        // std::getline yields no field after a final comma. Without this, "1.0,25,8.01," would
        // give three fields instead of four with an empty as-left. A comma after a filled fourth
        // field makes a fifth, which is refused below.
        if (line.back() == ',')
            fields.push_back("");
        // The size is tested before each field is looked at, so a short row leaves these empty and
        // falls into the one refusal below instead of reading past the end of the vector.
        std::optional<Place> place = fields.size() >= 3 ? parsePlace(fields[0]) : std::nullopt;
        std::optional<float> point = fields.size() >= 3 ? wholeFloat(fields[1]) : std::nullopt;
        std::optional<double> found = fields.size() >= 3 ? wholeDouble(fields[2]) : std::nullopt;
        std::optional<double> left = fields.size() >= 4 && !fields[3].empty()
                                         ? wholeDouble(fields[3])
                                         : std::optional<double>();
        // Tells a missing as-left from a malformed one, since both leave `left` empty: no fourth
        // field or a blank one is fine, while text that is not a number is refused.
        bool leftOk = fields.size() < 4 || fields[3].empty() || left;
        if (!place || !place->channel || !point || !found || !leftOk || fields.size() > 4) {
            problem = at + "not channel,point,as found[,as left]: " + visibleText(line);
            return std::nullopt;
        }
        // The point is compared for exact equality. That works for a value such as 33.3 because
        // parsePoints() and this function both go through wholeFloat before widening to double, so
        // the same text gives the same number. Reading one side with wholeDouble would make such
        // rows miss.
        if (!tested(places, *place) ||
            std::find(percents.begin(), percents.end(), *point) == percents.end()) {
            problem = at + "channel " + fields[0] + " at " + fields[1] + " % is not being tested";
            return std::nullopt;
        }
        // emplace leaves the first row in place and reports false for a second one with the same
        // key, which is how a repeated row is noticed.
        if (!readings
                 .emplace(ReadingKey{place->slot, *place->channel, *point},
                          FileReading{*found, left, number})
                 .second) {
            problem = at + "a second row for channel " + fields[0] + " at " + fields[1] + " %";
            return std::nullopt;
        }
    }
    return readings;
}

// Points keep the order they are given in, which is the order the output is stepped through. One
// bad item refuses the whole list: "0,50,101" gives nothing, not two points.
std::optional<std::vector<double>> parsePoints(const std::string &text) {
    std::vector<double> points;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');) {
        std::optional<float> point = wholeFloat(item);
        if (!point || *point < 0 || *point > 100)
            return std::nullopt;
        points.push_back(*point);
    }
    // std::getline drops the empty item after a final comma, so "0,50," has to be caught by its
    // last character. The test for no points comes first and keeps back() from being called on an
    // empty text.
    if (points.empty() || text.back() == ',')
        return std::nullopt;
    return points;
}

struct LoopRange {
    float low, high;
};

// "4..20", "-5..5"
std::optional<LoopRange> parseRange(const std::string &text) {
    // The search starts at the second character, so there is at least one character for the low
    // end. In "4..20" the dots are found at 1, giving "4" and "20"; in "-5..5" they are found at
    // 2, giving "-5" and "5".
    const size_t dots = text.find("..", 1);
    if (dots == std::string::npos)
        return std::nullopt;
    std::optional<float> low = wholeFloat(text.substr(0, dots)),
                         high = wholeFloat(text.substr(dots + 2));
    // Equal ends are refused as well as reversed ones, since the errors are given in percent of
    // the span and a span of zero has none. Written as a negation, the test also refuses an end
    // that is not a number.
    if (!low || !high || !(*low < *high))
        return std::nullopt;
    return LoopRange{*low, *high};
}

// YYYY-MM-DD as a calendar date.
bool isDate(const std::string &text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    // With these eight positions known to be digits, the std::stoi calls below cannot throw.
    for (size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u})
        if (text[i] < '0' || text[i] > '9')
            return false;
    const int year = std::stoi(text.substr(0, 4)), month = std::stoi(text.substr(5, 2)),
              day = std::stoi(text.substr(8, 2));
    // The Gregorian rule: 2024 and 2000 have a 29 February, 1900 and 2023 do not.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested first because it indexes the table; the order of these conditions keeps
    // month 0 or 13 from reading outside it.
    return month >= 1 && month <= 12 && day >= 1 && day <= days[month - 1];
}

// A value the module keeps, or why it could not be read.
ReadValue readKept(CallResult (ModuleLink::*read)(int, int, int, float &), ModuleLink &link,
                   int slot, int channel, int total) {
    float value = 0;
    CallResult r = (link.*read)(slot, channel, total, value);
    return r ? ReadValue{value, {}} : ReadValue{std::nullopt, r.reason};
}

// The channel's facts and settings, and its output as it stands: only the
// write is needed; what the device does not keep or tell is noted why.
std::optional<LoopChannel> prepare(ModuleLink &link, int slot, int channel, std::string &problem) {
    // A module that cannot be learned ends the preparation, whereas the kept values read further
    // down may be missing without stopping it.
    std::optional<ModuleFacts> facts = learnModule(link, slot, problem);
    if (!facts)
        return std::nullopt;
    if (facts->slot != ModuleFacts::Slot::Module) {
        // The device's own reason is preferred; the plain sentence is for a slot that answered
        // without a problem but has no module in it.
        problem = facts->problem.empty() ? "slot " + std::to_string(slot) + " holds no module"
                                         : facts->problem;
        return std::nullopt;
    }
    // Without a range whose high end is above its low end there is no span to place the test
    // points on or to measure an error against.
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
    // The loop's range starts out as the channel's own. loopcheck() narrows loopLow and loopHigh
    // when --range is given, while low and high stay the limits it is checked against.
    loop.low = loop.loopLow = *facts->low;
    loop.high = loop.loopHigh = *facts->high;
    // Channels of one module may have ranges of their own (a range code per
    // channel): this one's, where it differs from channel 0's.
    if (channel > 0 && channel < loop.total) {
        // When no range comes back for this channel, the module's range set above stays in force.
        if (std::optional<RangeInWords> own = channelRange(link, slot, channel, loop.total)) {
            loop.low = loop.loopLow = own->low;
            loop.high = loop.loopHigh = own->high;
            loop.unit = own->unit;
        }
    }
    // Settings are taken over only when they were read without a problem, so a watchdog with
    // doubtful settings is not refreshed by keepArmedWatchdogs(); its problem is carried along on
    // the next line.
    if (facts->watchdogProblem.empty())
        loop.watchdog = facts->watchdog;
    loop.watchdogProblem = facts->watchdogProblem;
    // Leaves before the device is asked about a channel it does not have. The caller must compare
    // channel with total itself, as loopcheck() does, because this return looks like a success.
    if (channel >= loop.total)
        return loop;
    loop.powerOn = readKept(&ModuleLink::readPowerOn, link, slot, channel, loop.total);
    loop.safe = readKept(&ModuleLink::readSafe, link, slot, channel, loop.total);
    // Read during preparation, before a round writes a test value. This is the value the guard
    // later puts back, so it must not be read after the first write.
    ReadValue before = readKept(&ModuleLink::readOutput, link, slot, channel, loop.total);
    loop.outputBefore = before.value;
    loop.outputProblem = before.whyNot;
    return loop;
}

// Runs the rounds for one channel at a time and hides from round() whether a reading comes from
// the file or from the prompt. It holds references only, so the link, the check, the file's
// readings and the keep-alive must outlive it.
class Session {
public:
    Session(ModuleLink &link, LoopCheck &check,
            const std::optional<std::map<ReadingKey, FileReading>> &file,
            const KeepAlive &keepAlive)
        : link_(link), check_(check), file_(file), keepAlive_(keepAlive) {}

    // One round over the channel's points; false, with `problem`, when a
    // write is refused, the readings run out or a reading cannot stand.
    bool round(LoopChannel &channel, bool asLeft, std::string &problem) {
        std::printf("%s, %s:\n",
                    visibleText(channel.tag.empty() ? "channel " + std::to_string(channel.slot) +
                                                          "." + std::to_string(channel.channel)
                                                    : channel.tag)
                        .c_str(),
                    asLeft ? "as left" : "as found");
        // For a point at 25 %: the output is written, the reading is taken and stored, the output
        // is written again, and then the error is printed. Leaving early keeps the points already
        // done, since readings are stored in the channel as they come.
        for (LoopPoint &point : channel.points) {
            // Readings from a file give no prompt to wait at.
            stopIfInterrupted();
            // Done at each point because readings from a file pass no prompt, and the prompts are
            // the other place that is handed the keep-alive.
            if (keepAlive_.refresh)
                keepAlive_.refresh();
            // A refusal here ends the round before a reading is asked for, so no reading is
            // recorded against a value the output did not take.
            if (CallResult r = write(channel, point); !r) {
                problem = r.reason;
                return false;
            }
            std::optional<double> reading = this->reading(channel, point, asLeft);
            if (!reading) {
                problem = "no reading was given for " + fixedText(point.percent, 0) + " %";
                return false;
            }
            (asLeft ? point.asLeft : point.asFound) = *reading;
            // The output written again: a module that went to its safe state
            // (or a device that stopped answering) while the reading was
            // taken refuses it, and the reading cannot stand.
            if (CallResult r = write(channel, point); !r) {
                (asLeft ? point.asLeftVoid : point.asFoundVoid) =
                    safeStateInRefusal(r.reason) ? "the module was in its safe state"
                                                 : "the output could not be confirmed";
                // The reading stays stored beside the note that voids it, and the module's own
                // reason goes along in `problem`, which ends up as the channel's and the check's
                // reason for stopping.
                problem = "the output could not be confirmed after the reading at " +
                          fixedText(point.percent, 0) + " %: " + r.reason;
                return false;
            }
            // Worked out after the second write has succeeded, so a reading that cannot stand gets
            // no verdict line on the screen.
            double error = channel.error(*reading, point.expected);
            std::printf("  %5s %% %10s %s: read %s, error %+.3f %% of span: %s\n",
                        fixedText(point.percent, 0).c_str(), numberText(point.expected).c_str(),
                        channel.unit.c_str(), numberText(*reading).c_str(), error,
                        verdictText(*channel.point(point, asLeft, check_.tolerance)));
        }
        return true;
    }

    // From a file, one as-left value among the channel's points is enough for a second round, and
    // that round then needs one at every point. With as-left given at 50 % alone and the default
    // points, it stops at 0 % with "no reading was given".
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
            askTechnician("Adjust the instrument if needed; an as-left round? [y/N] ", keepAlive_);
        // Anything but these three answers means no, and so does the end of the input, which gives
        // no answer at all.
        return answer && (*answer == "y" || *answer == "Y" || *answer == "yes");
    }

private:
    // Sends the point's expected value in the channel's unit, not the percentage. round() uses it
    // for both writes, so the second one repeats the first exactly.
    CallResult write(const LoopChannel &channel, const LoopPoint &point) {
        return link_.writeOutput(channel.slot, channel.channel, channel.total, point.expected);
    }

    // Empty means that there is no reading to be had: no row in the file, no as-left in the row,
    // or the input ended at the prompt. round() stops the check on it.
    std::optional<double> reading(const LoopChannel &channel, const LoopPoint &point, bool asLeft) {
        if (file_) {
            auto found = file_->find({channel.slot, channel.channel, point.percent});
            if (found == file_->end())
                return std::nullopt;
            return asLeft ? found->second.asLeft : std::optional<double>(found->second.asFound);
        }
        // A typing slip asks again instead of ending the check; the loop is left by a number or by
        // the end of the input.
        for (;;) {
            std::optional<std::string> answer = askTechnician(
                "  " + fixedText(point.percent, 0) + " % = " + numberText(point.expected) + " " +
                    channel.unit + " written; reading at the instrument (" + channel.unit + "): ",
                keepAlive_);
            if (!answer)
                return std::nullopt;
            if (std::optional<double> value = wholeDouble(*answer))
                return value;
            std::printf("  not a number: %s\n", visibleText(*answer).c_str());
        }
    }

    ModuleLink &link_;
    LoopCheck &check_;
    const std::optional<std::map<ReadingKey, FileReading>> &file_;
    const KeepAlive &keepAlive_;
};

// Flushed before the result is judged, because the text may still sit in the stream's buffer and a
// full disk would show only when it is written out. An existing file is replaced.
bool writeFile(const std::string &path, const std::string &text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    return static_cast<bool>(out << text) && static_cast<bool>(out.flush());
}

// "the rack's own map", or the profile the link names and what it says of
// the device.
std::string deviceText(const ChosenLink &chosen) {
    if (chosen.parsedLink.kind == rack::LinkSpec::Kind::Builtin)
        return "the built-in rack";
    if (chosen.parsedLink.profile.empty())
        return "the rack's own map (no profile named)";
    // What the profile says of the device, as the identification it has.
    rack::ProfileReading reading = rack::findProfile(chosen.parsedLink.profile);
    return "profile " + chosen.parsedLink.profile +
           (reading.profile && !reading.profile->description.empty()
                ? ": " + reading.profile->description
                : "");
}

// The watchdogs armed on the modules under check, refreshed from the start.
std::optional<KeepAlive> keepArmedWatchdogs(ModuleLink &link,
                                            const std::vector<LoopChannel> &channels,
                                            std::string &problem) {
    // A watchdog belongs to a module, not to a channel. emplace keeps the first entry for a slot,
    // so four channels of slot 1 give one watchdog to refresh.
    std::map<int, WatchdogSettings> watchdogs;
    for (const LoopChannel &channel : channels)
        if (channel.watchdog)
            watchdogs.emplace(channel.slot, *channel.watchdog);
    return keepArmedWatchdogs(link, watchdogs, problem);
}

// The output put back to what it was, in the channel's words; what the
// guard did, for a line of its own.
std::vector<PutBack> putBack(LoopChannel &channel, RestoreGuard &guard) {
    // Called whether the earlier value is known or not; the cases below only choose the words. One
    // channel is kept and put back before the next is kept, which is why the first entry is the
    // one looked at.
    const std::vector<PutBack> done = guard.putBack();
    if (!channel.outputBefore) {
        channel.restored =
            "NOT put back: its value before the check could not be read: " + channel.outputProblem;
        return done;
    }
    const std::string value = numberText(*channel.outputBefore) + " " + channel.unit;
    // The test for an empty list must come first, as front() on an empty vector is undefined. This
    // flag also counts towards the exit status.
    channel.restoredOk = !done.empty() && done.front().result.ok;
    channel.restored = channel.restoredOk ? "restored to " + value
                       : done.empty()
                           ? "NOT restored to " + value
                           : "NOT restored to " + value + ": " + done.front().result.reason;
    return done;
}

// Works in four stages: the arguments and the readings file are checked, the link is opened and
// the channels are prepared, the rounds are run, and the files are written. The refusals of the
// first two stages come before a test value is written, so they leave without files and with no
// output to put back. From the `try` on, leaving has to go through the guard and record().
int loopcheck(int argc, char **argv) {
    std::string problem;
    std::optional<Arguments> arguments = parseArguments(
        argc, argv, 2,
        {"--link", "--points", "--tolerance", "--tag", "--description", "--technician",
         "--readings", "--csv", "--report", "--range", "--instrument", "--calibrated-until"},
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
        // Zero is refused along with negative values, as it would leave no band to pass within.
        if (!tolerance || *tolerance <= 0)
            return usageError("not a tolerance in percent of span: " + *text, kUsage);
        check.tolerance = *tolerance;
    }
    std::optional<LoopRange> range;
    if (std::optional<std::string> text = arguments->option("--range")) {
        if (!(range = parseRange(*text)))
            return usageError("not a range LOW..HIGH with LOW below HIGH: " + *text, kUsage);
    }
    check.instrument = arguments->option("--instrument").value_or("");
    if (std::optional<std::string> until = arguments->option("--calibrated-until")) {
        if (!isDate(*until))
            return usageError("not a date YYYY-MM-DD: " + *until, kUsage);
        // The same form orders as text.
        const std::string today = timeWithZone().substr(0, 10);
        // An instrument whose date is today still counts as calibrated. Text order equals date
        // order because isDate() has made sure of four, two and two digits: "2025-09-30" sorts
        // before "2025-10-01".
        if (*until < today)
            return refused("the test instrument's calibration ran out on " + *until +
                           ": a check with it records nothing trustworthy");
        check.calibratedUntil = *until;
    }
    std::optional<std::map<ReadingKey, FileReading>> file;
    check.readingsFrom = "typed at the prompts";
    if (std::optional<std::string> path = arguments->option("--readings")) {
        // Read before the link is opened, so a bad row is reported without touching the rack.
        if (!(file = readReadings(*path, percents, places, problem)))
            return refused(problem);
        check.readingsFrom = "from " + *path;
    }
    const std::string csvPath = arguments->option("--csv").value_or("loopcheck.csv");
    const std::string reportPath = arguments->option("--report").value_or("loopcheck.html");
    check.csvPath = csvPath;
    // The readings are written at the end: a place they cannot go is said
    // before the technician takes them.
    for (const std::string &path : {csvPath, reportPath})
        if (const std::string why = rack::fs::whyNotWritable(path); !why.empty())
            return refused("cannot write " + path + ": " + why);

    int status = 0;
    ChosenLink chosen;
    std::unique_ptr<ModuleLink> opened = openChosenLink(*arguments, kUsage, status, &chosen);
    if (!opened)
        return status;
    ModuleLink &link = *opened;
    check.link = chosen.described();
    check.profile = deviceText(chosen);
    check.started = timeWithZone();

    for (const Place &place : places) {
        // For a single channel the 1 is a stand-by that is not used as a count: first and last are
        // both that channel. For a whole slot of 8 the loop runs from 0 to 7.
        std::optional<int> total =
            place.channel ? std::optional<int>(1) : channelCount(link, place.slot, problem);
        if (!total)
            return refused(problem);
        int first = place.channel.value_or(0), last = place.channel ? first : *total - 1;
        for (int channel = first; channel <= last; ++channel) {
            std::optional<LoopChannel> loop = prepare(link, place.slot, channel, problem);
            if (!loop)
                return refused(problem);
            // A channel named on the command line is checked here, once prepare() has learned the
            // count from the module.
            if (loop->channel >= loop->total)
                return refused("channel " + std::to_string(channel) + " is outside 0 to " +
                               std::to_string(loop->total - 1));
            if (range) {
                // The loop's range may be narrower than the channel's but not reach outside it: on
                // a 0 to 20 mA channel 4..20 is accepted and 4..24 refused, so no test point falls
                // outside the channel's range.
                if (range->low < loop->low || range->high > loop->high)
                    return refused("the loop's range " +
                                   rangeText(range->low, range->high, loop->unit) +
                                   " is outside the range of channel " +
                                   std::to_string(loop->slot) + "." + std::to_string(channel) +
                                   ", " + rangeText(loop->low, loop->high, loop->unit));
                loop->loopLow = range->low;
                loop->loopHigh = range->high;
            }
            // The expected value is counted from the loop's low end. For 4..20 the span is 16, so
            // 25 % becomes 4 + 0.25 * 16 = 8, not a quarter of 20.
            for (double percent : percents)
                loop->points.push_back(
                    {percent,
                     static_cast<float>(loop->loopLow + percent / 100 * loop->span()),
                     std::nullopt,
                     std::nullopt,
                     {},
                     {}});
            check.channels.push_back(std::move(*loop));
        }
    }

    // A row for a channel beyond a whole slot's module is known only now.
    if (file) {
        for (const auto &[key, reading] : *file) {
            const int slot = std::get<0>(key), channel = std::get<1>(key);
            const double point = std::get<2>(key);
            // Compares with the channels actually prepared, where tested() could compare only with
            // the words of the command line.
            if (std::none_of(check.channels.begin(), check.channels.end(),
                             [&](const LoopChannel &one) {
                                 return one.slot == slot && one.channel == channel;
                             }))
                return refused(*arguments->option("--readings") + ":" +
                               std::to_string(reading.line) + ": channel " + std::to_string(slot) +
                               "." + std::to_string(channel) + " at " + numberText(point) +
                               " % is not being tested");
        }
    }
    // Matched by position with check.channels, which follows the places in the order given and the
    // channels of a whole slot upwards from 0. Channels beyond the end of a list are asked for at
    // the prompt.
    const std::vector<std::string> tags = arguments->options["--tag"],
                                   descriptions = arguments->options["--description"];
    std::optional<KeepAlive> keepAlive = keepArmedWatchdogs(link, check.channels, problem);
    if (!keepAlive)
        return refused(problem);
    Session session(link, check, file, *keepAlive);
    // Holds the output of the channel under test, to be put back however
    // its round ends.
    RestoreGuard guard(link);
    // Points at the channel whose output may have been moved, and is null between channels. The
    // handler below relies on it to know whether there is something to put back.
    LoopChannel *current = nullptr;
    // The readings so far and why the check stopped, on every way out.
    auto record = [&]() {
        check.ended = timeWithZone();
        // Channels the check did not reach get their words here, as putBack() is called only for
        // those that were started.
        for (LoopChannel &channel : check.channels)
            if (!channel.started)
                channel.restored = "not moved";
        if (!writeFile(csvPath, loopCheckCsv(check)))
            return refused("cannot write " + csvPath);
        if (!writeFile(reportPath, loopCheckHtml(check)))
            return refused("cannot write " + reportPath);
        std::printf("Readings in %s, report in %s\n", csvPath.c_str(), reportPath.c_str());
        return 0;
    };
    // The prompts for names and tags are inside too, so an interruption at the first of them still
    // leaves a record.
    try {
        std::optional<std::string> technician = arguments->option("--technician");
        check.technician = technician
                               ? *technician
                               : askTechnician("Technician's name: ", *keepAlive).value_or("");
        for (size_t i = 0; i < check.channels.size(); ++i) {
            LoopChannel &channel = check.channels[i];
            std::string place =
                std::to_string(channel.slot) + "." + std::to_string(channel.channel);
            std::printf("Channel %s: %s, %s\n", place.c_str(), channel.kind.c_str(),
                        rangeText(channel.loopLow, channel.loopHigh, channel.unit).c_str());
            channel.tag = i < tags.size()
                              ? tags[i]
                              : askTechnician("Tag of " + place + ": ", *keepAlive).value_or("");
            channel.description =
                i < descriptions.size()
                    ? descriptions[i]
                    : askTechnician("Description of " + place + ": ", *keepAlive).value_or("");
            // Handed to the guard before the round's first write. When the value could not be read
            // there is nothing to hand over, and putBack() says so in the report.
            if (channel.outputBefore)
                guard.keepOutput(channel.slot, channel.channel, channel.total,
                                 *channel.outputBefore, channel.unit);
            current = &channel;
            channel.started = true;
            // A failed as-found round skips the question and the second round, so `problem` still
            // holds the reason of the round that failed.
            bool done = session.round(channel, false, problem) &&
                        (!session.wantsAsLeft(channel) || session.round(channel, true, problem));
            if (!done)
                channel.stopped = problem;
            // Put back after a failed round as well as a finished one, and before the verdict is
            // printed, since that line tells what became of the output.
            putBack(channel, guard);
            current = nullptr;
            const std::string verdict = verdictText(channel.final(check.tolerance)) +
                                        (done ? std::string() : ": " + problem);
            std::printf("%s: %s; output %s\n",
                        visibleText(channel.tag.empty() ? place : channel.tag).c_str(),
                        verdict.c_str(), visibleText(channel.restored).c_str());
            if (!done) {
                std::fprintf(stderr, "trelvik-rack: loop check of %s stopped: %s\n", place.c_str(),
                             visibleText(problem).c_str());
                check.stopped = problem;
                // One stopped channel ends the whole check; the channels after it stay unstarted
                // and are recorded as "not moved".
                break;
            }
        }
    } catch (const Interrupted &interrupted) {
        check.stopped = "interrupted (" + signalName(interrupted.signal) + ")";
        if (current) {
            current->stopped = check.stopped;
            // The output is put back before the files are written, so that the report can say how
            // it went.
            const std::vector<PutBack> done = putBack(*current, guard);
            const std::string line = current->outputBefore ? putBackLine(done) : current->restored;
            std::fprintf(stderr, "trelvik-rack: %s: %s\n", signalName(interrupted.signal).c_str(),
                         visibleText(line).c_str());
        }
        record();
        // Passed on to runInterruptible() in loopcheckCommand(), after the readings taken so far
        // have gone to the files.
        throw;
    }
    // A file that could not be written gives status 1 even when the channels passed.
    if (int written = record())
        return written;
    // Status 0 needs three things: the check was not stopped, the last round of each channel
    // passes, and its output was restored. A channel with good readings whose output was not put
    // back still gives 1.
    bool allPass = check.stopped.empty();
    for (const LoopChannel &channel : check.channels)
        allPass = allPass && channel.final(check.tolerance) == Verdict::Pass && channel.restoredOk;
    return allPass ? 0 : 1;
}

} // namespace

const SubcommandTexts loopcheckTexts = {kUsage, kHelp};

// Both kinds of check run inside runInterruptible(), so the Interrupted that loopcheck() throws
// again is received there. namesIoList() looks at the same arguments first and decides which of
// the two parses them.
int loopcheckCommand(int argc, char **argv) {
    return runInterruptible(
        [&] { return namesIoList(argc, argv) ? ioListCheck(argc, argv) : loopcheck(argc, argv); });
}

} // namespace rack_tool
