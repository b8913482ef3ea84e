#include "trace_entry.h"

#include "frame_record.h"
#include "refusal.h"
#include "system_facts.h"

#include <unicode_utf8.h>

#include <ctime>

namespace rack {

namespace {

constexpr std::string_view kFramesMark = "\tframes";

void appendField(std::string &line, std::string_view text) {
    for (char c : text)
        line.push_back(c == '\t' || c == '\n' || c == '\r' ? ' ' : c);
}

} // namespace

std::string localTimeText(std::chrono::system_clock::time_point moment) {
    using namespace std::chrono;
    std::time_t seconds = system_clock::to_time_t(moment);
    auto millis = duration_cast<milliseconds>(moment.time_since_epoch()).count() % 1000;
    if (millis < 0)
        millis += 1000;
    char text[32] = "";
    if (std::optional<std::tm> local = system::localTime(seconds))
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &*local);
    char withMillis[40];
    std::snprintf(withMillis, sizeof withMillis, "%s.%03d", text, int(millis));
    return withMillis;
}

std::string formatTraceLine(const TraceEntry &entry) {
    std::string line;
    for (const std::string *field : traceFields(entry)) {
        if (field != &entry.time)
            line.push_back('\t');
        appendField(line, *field);
    }
    if (!entry.purpose.empty()) {
        line.push_back('\t');
        appendField(line, entry.purpose);
    }
    line.push_back('\n');
    if (!entry.frames.empty()) {
        line += kFramesMark;
        for (const std::string &frame : entry.frames) {
            line.push_back('\t');
            appendField(line, frame);
        }
        line.push_back('\n');
    }
    return line;
}

std::optional<std::vector<std::string>> parseFramesLine(std::string_view line) {
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.starts_with(kFramesMark))
        return std::nullopt;
    line.remove_prefix(kFramesMark.size());
    std::vector<std::string> frames;
    while (line.starts_with('\t')) {
        line.remove_prefix(1);
        const size_t tab = line.find('\t');
        frames.emplace_back(line.substr(0, tab));
        line.remove_prefix(tab == std::string_view::npos ? line.size() : tab);
    }
    return frames;
}

std::optional<TraceEntry> parseTraceLine(std::string_view line) {
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    TraceEntry entry;
    const auto fields = traceFields(entry);
    for (size_t i = 0; i < fields.size(); ++i) {
        size_t tab = line.find('\t');
        if (tab == std::string_view::npos && i != fields.size() - 1)
            return std::nullopt;
        *fields[i] = line.substr(0, tab);
        line.remove_prefix(tab == std::string_view::npos ? line.size() : tab + 1);
        // The reason may be followed by the purpose, the last field.
        if (i == fields.size() - 1 && tab != std::string_view::npos) {
            if (line.empty() || line.find('\t') != std::string_view::npos)
                return std::nullopt;
            entry.purpose = line;
        }
    }
    // A line cut short still splits; its time and function tell it apart.
    if (entry.time.size() != 23 || entry.function.empty())
        return std::nullopt;
    return entry;
}

CallTrace::CallTrace(std::string_view function, std::string link) {
    takeRecordedFrames(); // those of calls before, which no entry took
    entry_.function = function;
    entry_.link = std::move(link);
}

void CallTrace::name(std::string_view argumentName) {
    if (!entry_.arguments.empty())
        entry_.arguments.push_back(' ');
    entry_.arguments.append(argumentName).push_back('=');
}

CallTrace &CallTrace::argument(std::string_view argumentName, long long number) {
    name(argumentName);
    entry_.arguments += std::to_string(number);
    return *this;
}

CallTrace &CallTrace::argument(std::string_view argumentName, float number) {
    name(argumentName);
    entry_.arguments += refusal::number(number);
    return *this;
}

CallTrace &CallTrace::text(std::string_view argumentName, const char16_t *text) {
    name(argumentName);
    entry_.arguments += text ? "\"" + unicode::Utf8(std::u16string_view(text)) + "\"" : "null";
    return *this;
}

CallTrace &CallTrace::nullArgument(std::string_view argumentName) {
    name(argumentName);
    entry_.arguments += "null";
    return *this;
}

CallTrace &CallTrace::value(std::string text, std::string_view unit) {
    entry_.value = std::move(text);
    entry_.unit = unit;
    return *this;
}

TraceEntry CallTrace::finish(std::string result, std::string reason) {
    entry_.time = localTimeText(std::chrono::system_clock::now());
    entry_.process = std::to_string(system::processId());
    entry_.result = std::move(result);
    entry_.reason = std::move(reason);
    entry_.frames = takeRecordedFrames();
    return entry_;
}

} // namespace rack
