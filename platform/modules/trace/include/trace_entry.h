// One call of the module access library as the trace records it, and its
// line in the trace file: the fields in this order, separated by tabs (a tab
// or line break inside a field is written as a space). The Modbus frames of
// the call, when it made any, follow on a line of their own that starts
// with a tab ("\tframes\t" and one frame per field), written with the entry
// in one piece: a reader that knows no frames takes it for no entry.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rack {

struct TraceEntry {
    std::string time;      // local, to the millisecond: 2026-12-24 10:42:07.123
    std::string process;   // the caller's process id
    std::string link;      // "builtin", or "-" for a handle that is not open
    std::string function;  // qel_WriteAO
    std::string arguments; // handle=1 slot=1 channel=0 total=4 value=2.5
    std::string result;    // TRUE, FALSE, or the handle uart_Open gave (0 when refused)
    std::string value;     // what was written or read, empty if nothing
    std::string unit;      // of the value: V, mA, 0.1 s
    std::string reason;    // why the call failed, empty when it succeeded
    // Why the caller made the call, where it was not the user's own: a
    // tool's "probe" of what a slot holds. A tenth field, written only when
    // set, so that lines without it read as before.
    std::string purpose;
    std::vector<std::string> frames{}; // frame_record.h; on the line after

    bool operator==(const TraceEntry &) const = default;
};

// The entry's nine fields in the order of its line, as pointers to const
// for a const entry; the purpose, when set, follows them.
template <typename Entry> auto traceFields(Entry &entry) {
    return std::array{&entry.time,   &entry.process, &entry.link, &entry.function, &entry.arguments,
                      &entry.result, &entry.value,   &entry.unit, &entry.reason};
}

// 2026-12-24 10:42:07.123, in the local time zone.
std::string localTimeText(std::chrono::system_clock::time_point moment);

// The entry's line, newline included, and its frames' line after it.
std::string formatTraceLine(const TraceEntry &entry);
// The frames a frames line holds; nothing for any other line.
std::optional<std::vector<std::string>> parseFramesLine(std::string_view line);
// Nothing for a line that is not a whole trace line (one cut short by a full
// disk, or another file's).
std::optional<TraceEntry> parseTraceLine(std::string_view line);

// Builds the entry of one call, argument by argument.
class CallTrace {
public:
    CallTrace(std::string_view function, std::string link);

    CallTrace &argument(std::string_view name, long long number);
    CallTrace &argument(std::string_view name, int number) {
        return argument(name, static_cast<long long>(number));
    }
    CallTrace &argument(std::string_view name, float number);
    // A text argument, quoted; null for a null pointer.
    CallTrace &text(std::string_view name, const char16_t *text);
    // An output pointer the caller passed as null.
    CallTrace &nullArgument(std::string_view name);
    CallTrace &value(std::string text, std::string_view unit);

    // The finished entry, stamped with the present time and process, with
    // the frames recorded since the call began.
    TraceEntry finish(std::string result, std::string reason);

private:
    void name(std::string_view argumentName);

    TraceEntry entry_;
};

} // namespace rack
