#include "trace_log.h"

#include "file_system.h"
#include "trace_file.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

namespace rack {

std::string TraceLog::configuredPath() {
    const char *chosen = std::getenv("TRELVIK_TRACE");
    if (chosen && std::string_view(chosen) == "off")
        return {};
    if (chosen && *chosen)
        return chosen;
    std::string memory = fs::defaultMemoryPath();
    size_t separator = memory.find_last_of("/\\");
    if (separator == std::string::npos)
        return {};
    return memory.substr(0, separator + 1) + "trace.log";
}

std::string TraceLog::refusal() const {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::file_type type =
        path_.empty() ? fs::file_type::not_found : fs::symlink_status(path_, error).type();
    const char *what = type == fs::file_type::symlink     ? "a symbolic link"
                       : type == fs::file_type::directory ? "a directory"
                       : type == fs::file_type::fifo      ? "a FIFO"
                       : type == fs::file_type::block || type == fs::file_type::character
                           ? "a device"
                           : "something other than a regular file";
    if (error || type == fs::file_type::not_found || type == fs::file_type::regular)
        return {};
    return "no calls are traced: " + path_ + " is " + what + ", not a regular file";
}

uint64_t TraceLog::rotatedLines() const {
    std::string text;
    if (fs::readFile(rotatedPath(), 32, text) != fs::ReadResult::Read)
        return 0;
    return std::strtoull(text.c_str(), nullptr, 10);
}

bool TraceLog::rotate(size_t lineSize) const {
    // Under the lock, only the first of two processes that found the file
    // full renames it: the second finds the new one, not full.
    fs::ExclusiveLock lock(lockPath());
    if (!lock.held())
        return false;
    std::optional<uint64_t> size = trace_file::sizeOf(path_);
    if (!size || *size == 0 || *size + lineSize <= rotateAt_)
        return false;
    std::string text;
    fs::readFile(path_, 2 * rotateAt_ + 64 * 1024, text);
    const uint64_t lines = rotatedLines() + std::count(text.begin(), text.end(), '\n');
    if (!trace_file::renameReplacing(path_, olderPath()))
        return false;
    trace_file::rewrite(rotatedPath(), std::to_string(lines) + "\n");
    return true;
}

namespace {

// After a write that stopped part way (a full disk), in this process or
// another, the file ends inside a line: the next starts on a line of its
// own, so that it is whole and a reader skips only the torn one. Every
// process looks and appends under the lock, so that no torn line comes
// between the look and the append.
bool appendWhole(const trace_file::Appender &file, std::string_view line,
                 const std::string &lockPath) {
    fs::ExclusiveLock lock(lockPath);
    std::string joined;
    if (file.endsInsideLine()) {
        joined.reserve(line.size() + 1);
        joined += '\n';
        joined += line;
        line = joined;
    }
    return file.append(line) == line.size();
}

} // namespace

bool TraceLog::append(std::string_view line) const {
    if (path_.empty() || line.empty())
        return false;
    std::optional<trace_file::Appender> file;
    file.emplace(path_);
    std::optional<uint64_t> size = file->size();
    if (size && *size > 0 && *size + line.size() > rotateAt_) {
        // Whoever rotated it, the line goes to the new file.
        file.reset();
        rotate(line.size());
        file.emplace(path_);
        // A rotation that cannot happen (trace.log.1 a directory, a rename
        // refused) stops the trace at its cap rather than growing past it.
        size = file->size();
        if (size && *size > 0 && *size + line.size() > rotateAt_)
            return false;
    }
    return appendWhole(*file, line, lockPath());
}

} // namespace rack
