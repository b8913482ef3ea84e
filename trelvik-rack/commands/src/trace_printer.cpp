#include "trace_printer.h"

#include "csv_cell.h"
#include "file_system.h"
#include "rack_events.h"
#include "trace_log.h"
#include "visible_text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <optional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rack_tool {

namespace {

constexpr useconds_t kFollowPollMicroseconds = 100 * 1000;

// The longest line the printer holds: longer than any trace line, so that
// what is longer is no trace line, and a file without newlines cannot make
// it hold more than this.
constexpr size_t kMaxLine = 64 * 1024;

// Prints whole lines and keeps a last partial one until it is completed;
// lines that are not the trace's (torn by a full disk, cut short) are
// skipped and counted.
class LinePrinter {
public:
    LinePrinter(bool csv, bool events, bool frames) : csv_(csv), events_(events), frames_(frames) {
        if (csv_)
            std::fputs(csvHeader(frames_).c_str(), stdout);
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
        // The frames of a call come in the same write as the call: a row
        // held at the end of whole lines has none.
        if (partial_.empty())
            printHeld();
        std::fflush(stdout);
    }
    // A file ends: what it left unfinished is a torn line.
    void endOfFile() {
        printHeld();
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
        if (std::optional<std::vector<std::string>> frames = rack::parseFramesLine(line)) {
            if (!frames_)
                return;
            if (held_) {
                held_->frames = std::move(*frames);
                printHeld();
            } else if (!csv_) {
                for (const std::string &frame : *frames)
                    std::fputs(("    " + visibleText(frame) + "\n").c_str(), stdout);
            }
            return;
        }
        printHeld();
        std::optional<rack::TraceEntry> entry = rack::parseTraceLine(line);
        if (!entry) {
            ++skipped_;
            return;
        }
        if (entry->function == kEventFunction && !events_)
            return;
        if (csv_ && frames_) {
            // Held until its frames, if any, complete its row.
            held_ = std::move(*entry);
            return;
        }
        std::fputs((csv_ ? csvRow(*entry) : readableLine(*entry) + "\n").c_str(), stdout);
    }

    void printHeld() {
        if (held_)
            std::fputs(csvRow(*held_, true).c_str(), stdout);
        held_.reset();
    }

    bool csv_;
    bool events_;
    bool frames_;
    std::optional<rack::TraceEntry> held_; // a CSV row that waits for its frames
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

// Reads what `fd` has from its position on, adding the line ends it read to
// `lines`; false on a read error.
bool drain(int fd, LinePrinter &printer, uint64_t *lines = nullptr) {
    char buffer[64 * 1024];
    for (;;) {
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        if (lines)
            *lines += uint64_t(std::count(buffer, buffer + count, '\n'));
        printer.feed(buffer, size_t(count));
    }
}

// The rotation's lock, held by the follower for a few calls: a stop from the
// terminal (Ctrl-Z) waits until it is let go, so that a stopped follower
// never holds up the processes that write the trace.
class RotationLock {
public:
    explicit RotationLock(const rack::TraceLog &log) {
#ifndef _WIN32
        sigset_t stops;
        sigemptyset(&stops);
        sigaddset(&stops, SIGTSTP);
        sigaddset(&stops, SIGTTIN);
        sigaddset(&stops, SIGTTOU);
        sigprocmask(SIG_BLOCK, &stops, &before_);
#endif
        lock_.emplace(log.lockPath());
    }
    ~RotationLock() {
        lock_.reset();
#ifndef _WIN32
        sigprocmask(SIG_SETMASK, &before_, nullptr);
#endif
    }
    RotationLock(const RotationLock &) = delete;
    RotationLock &operator=(const RotationLock &) = delete;

private:
    std::optional<rack::fs::ExclusiveLock> lock_;
#ifndef _WIN32
    sigset_t before_;
#endif
};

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
    if (!entry.purpose.empty())
        line += " [" + entry.purpose + "]";
    return visibleText(line);
}

std::string csvHeader(bool frames) {
    return std::string("time,process,link,function,arguments,result,value,unit,reason,purpose") +
           (frames ? ",frames\n" : "\n");
}

std::string csvRow(const rack::TraceEntry &entry, bool frames) {
    std::string row;
    for (const std::string *field : rack::traceFields(entry)) {
        if (field != &entry.time)
            row.push_back(',');
        row += csvCell(visibleText(*field));
    }
    row += "," + csvCell(visibleText(entry.purpose));
    if (frames) {
        std::string joined;
        for (const std::string &frame : entry.frames)
            joined += (joined.empty() ? "" : "; ") + frame;
        row += "," + csvCell(visibleText(joined));
    }
    return row + "\n";
}

int printTrace(const std::string &path, bool csv, bool follow, bool events, bool frames) {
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
    LinePrinter printer(csv, events, frames);
    rack::TraceLog log(path);
    // The lines of every generation older than the one held, as the
    // rotations counted them, and those of the one held read so far: lines
    // that neither the held file nor trace.log.1 still had were missed.
    uint64_t rotatedBefore = 0, readOfHeld = 0;
    int older, fd, openError;
    {
        // Following, the count and the files are taken under the rotation's
        // lock, so that no rotation comes between them.
        std::optional<RotationLock> lock;
        if (follow) {
            lock.emplace(log);
            rotatedBefore = log.rotatedLines();
        }
        older = openTrace(log.olderPath());
        fd = openTrace(path);
        openError = errno;
    }
    if (older >= 0) {
        drain(older, printer);
        printer.endOfFile();
        close(older);
    }
    if (fd < 0 && !follow) {
        printer.reportSkipped();
        if (openError == ENOENT)
            return 0; // nothing traced yet
        std::fprintf(stderr, "trelvik-rack: cannot read %s: %s\n", path.c_str(),
                     openError == EINVAL ? "not a regular file (the library writes no trace there)"
                                         : std::strerror(openError));
        return 1;
    }
    if (fd >= 0)
        drain(fd, printer, &readOfHeld);
    if (!follow) {
        printer.endOfFile();
        printer.reportSkipped();
        close(fd);
        return 0;
    }
    for (;;) {
        usleep(kFollowPollMicroseconds);
        if (fd >= 0 && !drain(fd, printer, &readOfHeld))
            return 1;
        printer.reportSkipped();
        if (fd >= 0 && sameFile(fd, path))
            continue;
        // Rotated (or not there yet): what the old file got last is read
        // now; the new one is read from its start. Under the lock no
        // rotation comes between the count and the files it counts.
        int next, between = -1;
        uint64_t rotatedNow;
        {
            RotationLock lock(log);
            rotatedNow = log.rotatedLines();
            next = openTrace(path);
            // trace.log.1 is a generation not read yet when it is not the
            // file held, or, with none held, when rotations came since.
            if (next >= 0 &&
                (fd >= 0 ? !sameFile(fd, log.olderPath()) : rotatedNow > rotatedBefore))
                between = openTrace(log.olderPath());
        }
        if (next < 0) {
            if (between >= 0)
                close(between);
            continue;
        }
        if (fd >= 0) {
            drain(fd, printer, &readOfHeld);
            printer.endOfFile();
            close(fd);
        }
        // Rotated twice or more since the last look: the file held was
        // dropped, and trace.log.1 is a generation between.
        if (between >= 0 && !sameFile(between, path)) {
            drain(between, printer, &readOfHeld);
            printer.endOfFile();
        }
        if (rotatedNow > rotatedBefore + readOfHeld) {
            const uint64_t missed = rotatedNow - rotatedBefore - readOfHeld;
            std::fprintf(stderr,
                         "trelvik-rack: %llu %s missed: the trace was rotated more than once "
                         "before they were read\n",
                         static_cast<unsigned long long>(missed), missed == 1 ? "line" : "lines");
        }
        if (between >= 0)
            close(between);
        fd = next;
        rotatedBefore = rotatedNow;
        readOfHeld = 0;
        drain(fd, printer, &readOfHeld);
    }
}

} // namespace rack_tool
