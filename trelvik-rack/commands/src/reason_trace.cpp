#include "reason_trace.h"

#include "system_facts.h"
#include "trace_log.h"

#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace rack_tool {

void ReasonTrace::start(const std::string &userTrace) {
    if (started_)
        return;
    started_ = true;
    userTrace_ = userTrace;
    readPath_ = usePrivateTrace();
    private_ = !readPath_.empty();
    if (!private_ && !userTrace.empty() && rack::TraceLog(userTrace).refusal().empty())
        readPath_ = userTrace;
}

void ReasonTrace::mark() {
    // The private file is empty since the last take; the configured trace
    // has other processes' lines as well.
    struct stat info;
    if (!private_)
        end_ = stat(readPath_.c_str(), &info) == 0 ? static_cast<std::streamoff>(info.st_size) : 0;
}

rack::TraceEntry ReasonTrace::take(std::string_view function, std::string_view purpose) {
    rack::TraceEntry found;
    std::ifstream in(readPath_, std::ios::binary);
    if (!in)
        return found;
    // A rotation since began the file anew.
    in.seekg(0, std::ios::end);
    if (in.tellg() < end_)
        end_ = 0;
    in.seekg(end_);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    in.close();
    if (private_)
        emptyPrivateTrace();
    const rack::TraceLog userTrace(private_ ? userTrace_ : std::string());
    const std::string process = std::to_string(rack::system::processId());
    // The lines go on in one append: a call's line and its frames stay
    // together, and the configured trace is locked once per call.
    std::string copied;
    // A line that a full disk cut short has no newline: it is dropped.
    for (size_t at = 0, newline; (newline = text.find('\n', at)) != std::string::npos;
         at = newline + 1) {
        const std::string_view line(text.data() + at, newline + 1 - at);
        std::optional<rack::TraceEntry> entry = rack::parseTraceLine(line);
        const bool ours = entry && entry->process == process;
        if (ours && !purpose.empty()) {
            entry->purpose = purpose;
            copied += rack::formatTraceLine(*entry);
        } else {
            copied += line;
        }
        if (ours && entry->function == function)
            found = std::move(*entry);
    }
    userTrace.append(copied);
    return found;
}

} // namespace rack_tool
