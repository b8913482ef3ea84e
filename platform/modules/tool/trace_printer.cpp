#include "trace_printer.h"

#include "rack_events.h"
#include "trace_log.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rack_tool {

namespace {

constexpr useconds_t kFollowPollMicroseconds = 100 * 1000;

// The length of the well-formed UTF-8 character at the front, 0 if none.
size_t utf8Length(std::string_view text) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    const size_t length = lead < 0x80                   ? 1
                          : lead >= 0xC2 && lead < 0xE0 ? 2
                          : lead >= 0xE0 && lead < 0xF0 ? 3
                          : lead >= 0xF0 && lead < 0xF5 ? 4
                                                        : 0;
    if (length == 0 || length > text.size())
        return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    }
    return length;
}

} // namespace

std::string visibleText(std::string_view text) {
    static const char digits[] = "0123456789abcdef";
    std::string shown;
    shown.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        const size_t length = utf8Length(text.substr(at));
        const unsigned char first = static_cast<unsigned char>(text[at]);
        const unsigned char second = length == 2 ? static_cast<unsigned char>(text[at + 1]) : 0;
        // Printable characters pass; control characters (C0, DEL, C1 as
        // UTF-8) and bytes that are no UTF-8 are shown as escapes, never
        // sent to the terminal.
        const bool control = length == 1 ? first < 0x20 || first == 0x7F
                                         : length == 2 && first == 0xC2 && second < 0xA0;
        if (length != 0 && !control) {
            shown.append(text.substr(at, length));
            at += length;
            continue;
        }
        const size_t escaped = length == 0 ? 1 : length;
        for (size_t i = 0; i < escaped; ++i) {
            const unsigned char byte = static_cast<unsigned char>(text[at + i]);
            shown += "\\x";
            shown += digits[byte >> 4];
            shown += digits[byte & 15];
        }
        at += escaped;
    }
    return shown;
}

namespace {

std::string csvField(const std::string &raw) {
    const std::string text = visibleText(raw);
    if (text.find_first_of(",\"\n\r") == std::string::npos)
        return text;
    std::string quoted = "\"";
    for (char c : text) {
        if (c == '"')
            quoted.push_back('"');
        quoted.push_back(c);
    }
    return quoted + "\"";
}

// The longest line the printer holds: longer than any trace line, so that
// what is longer is no trace line, and a file without newlines cannot make
// it hold more than this.
constexpr size_t kMaxLine = 64 * 1024;

// Prints whole lines and keeps a last partial one until it is completed;
// lines that are not the trace's (torn by a full disk, cut short) are
// skipped and counted.
class LinePrinter {
public:
    LinePrinter(bool csv, bool events) : csv_(csv), events_(events) {
        if (csv_)
            std::fputs(csvHeader().c_str(), stdout);
    }

    void feed(const char *data, size_t size) {
        while (size > 0) {
            const char *newline = static_cast<const char *>(std::memchr(data, '\n', size));
            const size_t upTo = newline ? size_t(newline - data) : size;
            if (overlong_ || partial_.size() + upTo > kMaxLine) {
                // Too long for a trace line: skipped up to its end.
                if (!overlong_)
                    ++skipped_;
                overlong_ = true;
                partial_.clear();
            } else {
                partial_.append(data, upTo);
            }
            if (!newline)
                break;
            if (!overlong_)
                print(partial_);
            overlong_ = false;
            partial_.clear();
            data += upTo + 1;
            size -= upTo + 1;
        }
        std::fflush(stdout);
    }
    // A file ends: what it left unfinished is a torn line.
    void endOfFile() {
        if (!partial_.empty())
            ++skipped_;
        partial_.clear();
        overlong_ = false;
    }
    // Says on stderr how many lines were skipped since it last said so.
    void reportSkipped() {
        if (skipped_ == 0)
            return;
        std::fprintf(stderr, "trelvik-rack: %zu torn %s skipped\n", skipped_,
                     skipped_ == 1 ? "line" : "lines");
        skipped_ = 0;
    }

private:
    void print(std::string_view line) {
        std::optional<rack::TraceEntry> entry = rack::parseTraceLine(line);
        if (!entry) {
            ++skipped_;
            return;
        }
        if (entry->function == kEventFunction && !events_)
            return;
        std::fputs((csv_ ? csvRow(*entry) : readableLine(*entry) + "\n").c_str(), stdout);
    }

    bool csv_;
    bool events_;
    std::string partial_;
    bool overlong_ = false;
    size_t skipped_ = 0;
};

// Windows' C runtime opens without these: no terminal becomes the
// controlling one, no open waits, and its files are read as they are named.
#ifndef O_NOCTTY
#define O_NOCTTY 0
#endif
#ifndef O_NONBLOCK
#define O_NONBLOCK 0
#endif
#ifndef O_NOFOLLOW
#define O_NOFOLLOW 0
#endif

// A trace file opened to read: a regular file only, so that a FIFO or a
// device in its place can neither hang nor flood the reader. -1 with errno.
int openTrace(const std::string &path) {
    // Nor through a symbolic link: the library writes no trace through one.
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0 && errno == ELOOP)
        errno = EINVAL;
    struct stat info;
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

// Reads what `fd` has from its position on; false on a read error.
bool drain(int fd, LinePrinter &printer) {
    char buffer[64 * 1024];
    for (;;) {
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        printer.feed(buffer, size_t(count));
    }
}

bool sameFile(int fd, const std::string &path) {
    struct stat held, named;
    return fstat(fd, &held) == 0 && stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

} // namespace

std::string readableLine(const rack::TraceEntry &entry) {
    if (entry.function == kEventFunction)
        return entry.time + " [" + entry.process + "] " + entry.link + " event" +
               (entry.arguments.empty() ? "" : " (" + entry.arguments + ")") + ": " + entry.reason;
    std::string line = entry.time + " [" + entry.process + "] " + entry.link + " " +
                       entry.function + "(" + entry.arguments + ") = " + entry.result;
    if (!entry.value.empty() && entry.result != "FALSE")
        line += ", " + entry.value + (entry.unit.empty() ? "" : " " + entry.unit);
    if (!entry.reason.empty())
        line += ": " + entry.reason;
    return visibleText(line);
}

std::string csvHeader() {
    return "time,process,link,function,arguments,result,value,unit,reason\n";
}

std::string csvRow(const rack::TraceEntry &entry) {
    std::string row;
    for (const std::string *field : rack::traceFields(entry)) {
        if (field != &entry.time)
            row.push_back(',');
        row += csvField(*field);
    }
    return row + "\n";
}

int printTrace(const std::string &path, bool csv, bool follow, bool events) {
#ifdef _WIN32
    // The C runtime opens a file without FILE_SHARE_DELETE: a trace held open
    // here would keep every program that writes it from rotating it.
    if (follow) {
        std::fputs("trelvik-rack: log --follow is not available on Windows (an open trace "
                   "could not be rotated); run log again to see new calls\n",
                   stderr);
        return 1;
    }
#endif
    if (path.empty()) {
        std::fputs("trelvik-rack: the trace is off (TRELVIK_TRACE=off) or there is no home "
                   "directory\n",
                   stderr);
        return 1;
    }
    LinePrinter printer(csv, events);
    rack::TraceLog log(path);
    if (int older = openTrace(log.olderPath()); older >= 0) {
        drain(older, printer);
        printer.endOfFile();
        close(older);
    }
    int fd = openTrace(path);
    if (fd < 0 && !follow) {
        printer.reportSkipped();
        if (errno == ENOENT)
            return 0; // nothing traced yet
        std::fprintf(stderr, "trelvik-rack: cannot read %s: %s\n", path.c_str(),
                     errno == EINVAL ? "not a regular file (the library writes no trace there)"
                                     : std::strerror(errno));
        return 1;
    }
    if (fd >= 0)
        drain(fd, printer);
    if (!follow) {
        printer.endOfFile();
        printer.reportSkipped();
        close(fd);
        return 0;
    }
    for (;;) {
        usleep(kFollowPollMicroseconds);
        if (fd >= 0 && !drain(fd, printer))
            return 1;
        printer.reportSkipped();
        if (fd >= 0 && sameFile(fd, path))
            continue;
        // Rotated (or not there yet): what the old file got last was read
        // above; the new one is read from its start.
        int next = openTrace(path);
        if (next < 0)
            continue;
        if (fd >= 0) {
            drain(fd, printer);
            printer.endOfFile();
            // Rotated twice since the last look: the file held was dropped,
            // and the older file is a generation not read yet.
            if (!sameFile(fd, log.olderPath())) {
                int between = openTrace(log.olderPath());
                if (between >= 0 && !sameFile(between, path)) {
                    drain(between, printer);
                    printer.endOfFile();
                }
                if (between >= 0)
                    close(between);
            }
            close(fd);
        }
        fd = next;
        drain(fd, printer);
    }
}

} // namespace rack_tool
