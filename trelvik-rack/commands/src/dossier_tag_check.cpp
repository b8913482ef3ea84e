#include "dossier_tag_check.h"

#include "interruption.h"
#include "module_facts.h"
#include "restore_guard.h"
#include "technician_prompt.h"
#include "tool_arguments.h"
#include "trace_entry.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace rack_tool {

namespace {

std::string now() {
    return rack::localTimeText(std::chrono::system_clock::now());
}

TagOutcome notChecked(TagRecord &record, const std::string &reason) {
    record.verdict = "not checked";
    record.reason = reason;
    record.errors.push_back(reason);
    record.ended = now();
    return TagOutcome::Recorded;
}

// Why a call was refused, in the punch list's words.
std::string refusal(const std::string &reason) {
    return (linkFaultInRefusal(reason) ? "unreachable: " : "refused: ") + reason;
}

// "AO-101 valve travel: 50 % = 12.000 mA; reading? "
std::string prompt(const TagRecord &record, const RecordPoint &point, bool asLeft) {
    const std::string field = point.field ? numberText(*point.field) + " " + record.tag.field->unit
                                          : numberText(point.percent) + " %";
    return record.tag.tag + (record.tag.description.empty() ? "" : " " + record.tag.description) +
           ": " + field + " = " + fixedText(point.expected, 3) + " " + record.unit + "; " +
           (asLeft ? "as left " : "") + "reading? ";
}

class Readings {
public:
    Readings(const TagReadings *file, const TagRecord &record, KeepAlive keepAlive)
        : file_(file), record_(record), keepAlive_(std::move(keepAlive)) {}

    bool anyFor() const {
        for (const RecordPoint &point : record_.points)
            if (file_->count({record_.tag.tag, point.percent}))
                return true;
        return false;
    }
    bool wantsAsLeft() {
        if (file_) {
            for (const RecordPoint &point : record_.points) {
                auto found = file_->find({record_.tag.tag, point.percent});
                if (found != file_->end() && found->second.asLeft)
                    return true;
            }
            return false;
        }
        std::optional<std::string> answer =
            askTechnician("Adjust the instrument if needed; an as-left round? [y/N] ", keepAlive_);
        if (!answer)
            ended_ = true;
        return answer && (*answer == "y" || *answer == "Y" || *answer == "yes");
    }
    // Nothing when the file has none or the technician's input ended.
    std::optional<double> at(const RecordPoint &point, bool asLeft) {
        if (file_) {
            auto found = file_->find({record_.tag.tag, point.percent});
            if (found == file_->end())
                return std::nullopt;
            return asLeft ? found->second.asLeft : std::optional<double>(found->second.asFound);
        }
        for (;;) {
            std::optional<std::string> answer =
                askTechnician(prompt(record_, point, asLeft), keepAlive_);
            if (!answer) {
                ended_ = true;
                return std::nullopt;
            }
            if (std::optional<double> value = wholeDouble(*answer))
                return value;
            std::printf("  not a number: %s\n", answer->c_str());
        }
    }
    bool ended() const { return ended_; }

private:
    const TagReadings *file_;
    const TagRecord &record_;
    const KeepAlive keepAlive_;
    bool ended_ = false;
};

// The module's facts and settings into the record; the reason when they
// cannot be had.
std::optional<std::string> readModule(ModuleLink &link, LearntModules &modules, TagRecord &record) {
    const IoTag &tag = record.tag;
    auto learnt = modules.find(tag.slot);
    if (learnt == modules.end()) {
        std::string problem;
        std::optional<ModuleFacts> read = learnModule(link, tag.slot, problem);
        if (!read)
            return refusal(problem);
        learnt = modules.emplace(tag.slot, *read).first;
    }
    const ModuleFacts *facts = &learnt->second;
    if (facts->slot != ModuleFacts::Slot::Module)
        return "refused: slot " + std::to_string(tag.slot) + " holds no module" +
               (facts->problem.empty() ? "" : ": " + facts->problem);
    record.kind = facts->kind();
    record.unit = facts->unit;
    record.channels = facts->channels;
    record.moduleLow = facts->low;
    record.moduleHigh = facts->high;
    if (facts->watchdogProblem.empty())
        record.watchdog = facts->watchdog;
    else
        record.errors.push_back("watchdog settings not read: " + facts->watchdogProblem);
    if (tag.channel >= facts->channels)
        return "refused: channel " + std::to_string(tag.channel) + " is outside 0 to " +
               std::to_string(facts->channels - 1);
    if (!facts->low || !facts->high || *facts->high <= *facts->low)
        return "refused: the range of the module in slot " + std::to_string(tag.slot) +
               " is not known";
    record.low = tag.range ? tag.range->low : *facts->low;
    record.high = tag.range ? tag.range->high : *facts->high;
    if (record.low < *facts->low || record.high > *facts->high)
        return "refused: the loop's range " + numberText(record.low) + ".." +
               numberText(record.high) + " is outside the channel's " +
               rangeText(*facts->low, *facts->high, facts->unit);
    // Settings a module does not keep are noted; only the output, which is
    // to be put back, must be read.
    float powerOn = 0, safe = 0, output = 0;
    const int total = facts->channels;
    if (CallResult r = link.readPowerOn(tag.slot, tag.channel, total, powerOn))
        record.powerOn = powerOn;
    else
        record.errors.push_back("power-on value not read: " + r.reason);
    if (CallResult r = link.readSafe(tag.slot, tag.channel, total, safe))
        record.safe = safe;
    else
        record.errors.push_back("safe value not read: " + r.reason);
    if (CallResult r = link.readOutput(tag.slot, tag.channel, total, output); !r)
        return refusal(r.reason);
    record.outputBefore = output;
    for (double percent : tag.points) {
        RecordPoint point;
        point.percent = percent;
        point.expected = static_cast<float>(record.low + percent / 100 * record.span());
        if (tag.field)
            point.field = tag.field->low + percent / 100 * (tag.field->high - tag.field->low);
        record.points.push_back(point);
    }
    return std::nullopt;
}

} // namespace

TagOutcome checkTag(ModuleLink &link, const TagReadings *readings, LearntModules &modules,
                    TagRecord &record) {
    record.started = now();
    if (std::optional<std::string> reason = readModule(link, modules, record))
        return notChecked(record, *reason);
    const IoTag &tag = record.tag;
    // Read at the prompt, the output stands at each point while the
    // technician reads the meter: an armed watchdog is kept from tripping.
    std::optional<KeepAlive> keepAlive = KeepAlive{};
    if (!readings) {
        std::map<int, WatchdogSettings> watchdogs;
        if (record.watchdog)
            watchdogs.emplace(tag.slot, *record.watchdog);
        std::string problem;
        if (!(keepAlive = keepArmedWatchdogs(link, watchdogs, problem)))
            return notChecked(record, "refused: " + problem);
    }
    Readings source(readings, record, *keepAlive);
    if (readings && !source.anyFor())
        return TagOutcome::Pending;
    RestoreGuard guard(link);
    guard.keepOutput(tag.slot, tag.channel, record.channels, *record.outputBefore, record.unit);
    std::string stopped;
    for (bool asLeft : {false, true}) {
        if (asLeft && !source.wantsAsLeft())
            break;
        for (RecordPoint &point : record.points) {
            stopIfInterrupted();
            if (CallResult r =
                    link.writeOutput(tag.slot, tag.channel, record.channels, point.expected);
                !r) {
                stopped = refusal(r.reason);
                break;
            }
            std::optional<double> reading = source.at(point, asLeft);
            if (!reading) {
                stopped = "stopped: no reading was given for " + numberText(point.percent) + " %" +
                          (asLeft ? " as left" : "");
                break;
            }
            (asLeft ? point.asLeft : point.asFound) = *reading;
        }
        if (!stopped.empty())
            break;
    }
    const std::vector<PutBack> put = guard.putBack();
    const CallResult &back = put.front().result;
    const std::string before = numberText(*record.outputBefore) + " " + record.unit;
    record.restored =
        back ? "restored to " + before : "NOT restored to " + before + ": " + back.reason;
    if (!back)
        record.errors.push_back("output " + record.restored);
    if (!stopped.empty()) {
        notChecked(record, stopped);
        return source.ended() ? TagOutcome::Stopped : TagOutcome::Recorded;
    }
    const bool asLeft = record.hasAsLeft();
    std::string failed;
    for (const RecordPoint &point : record.points) {
        const double error = record.error(*(asLeft ? point.asLeft : point.asFound), point.expected);
        if (std::fabs(error) > tag.tolerance + 1e-9 && failed.empty())
            failed = numberText(point.percent) + " % " + (asLeft ? "as left" : "as found") +
                     " is off by " + fixedText(error, 3) + " % of span, beyond " +
                     numberText(tag.tolerance) + " %";
    }
    if (!back && failed.empty())
        failed = "the output was " + record.restored;
    record.verdict = failed.empty() ? "pass" : "fail";
    record.reason = failed;
    record.ended = now();
    return TagOutcome::Recorded;
}

} // namespace rack_tool
