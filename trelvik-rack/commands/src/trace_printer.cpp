#include "trace_printer.h"

#include "csv_cell.h"
#include "file_system.h"
#include "rack_events.h"
#include "trace_file.h"
#include "trace_log.h"
#include "visible_text.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

namespace rack_tool {

namespace {

constexpr std::chrono::milliseconds kFollowPoll{100};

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

using TraceReader = std::unique_ptr<rack::trace_file::Reader>;

// Nothing when the file cannot be read; `why` holds the reader that says why.
TraceReader openTrace(const std::string &path, TraceReader *why = nullptr) {
    auto reader = std::make_unique<rack::trace_file::Reader>(path);
    if (reader->isOpen())
        return reader;
    if (why)
        *why = std::move(reader);
    return nullptr;
}

// Reads what `reader` has from its position on, adding the line ends it
// read to `lines`; false on a read error.
bool drain(rack::trace_file::Reader &reader, LinePrinter &printer, uint64_t *lines = nullptr) {
    char buffer[64 * 1024];
    for (;;) {
        const long long count = reader.read(buffer, sizeof buffer);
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
    TraceReader older, held, refused;
    {
        // Following, the count and the files are taken under the rotation's
        // lock, so that no rotation comes between them.
        std::optional<RotationLock> lock;
        if (follow) {
            lock.emplace(log);
            rotatedBefore = log.rotatedLines();
        }
        older = openTrace(log.olderPath());
        held = openTrace(path, &refused);
    }
    if (older) {
        drain(*older, printer);
        printer.endOfFile();
        older.reset();
    }
    if (!held && !follow) {
        printer.reportSkipped();
        if (refused->missing())
            return 0; // nothing traced yet
        std::fprintf(stderr, "trelvik-rack: cannot read %s: %s\n", path.c_str(),
                     refused->error().c_str());
        return 1;
    }
    if (held)
        drain(*held, printer, &readOfHeld);
    if (!follow) {
        printer.endOfFile();
        printer.reportSkipped();
        return 0;
    }
    for (;;) {
        std::this_thread::sleep_for(kFollowPoll);
        if (held && !drain(*held, printer, &readOfHeld))
            return 1;
        printer.reportSkipped();
        if (held && held->isAt(path))
            continue;
        // Rotated (or not there yet): what the old file got last is read
        // now; the new one is read from its start. Under the lock no
        // rotation comes between the count and the files it counts.
        TraceReader next, between;
        uint64_t rotatedNow;
        {
            RotationLock lock(log);
            rotatedNow = log.rotatedLines();
            next = openTrace(path);
            // trace.log.1 is a generation not read yet when it is not the
            // file held, or, with none held, when rotations came since.
            if (next && (held ? !held->isAt(log.olderPath()) : rotatedNow > rotatedBefore))
                between = openTrace(log.olderPath());
        }
        if (!next)
            continue;
        if (held) {
            drain(*held, printer, &readOfHeld);
            printer.endOfFile();
        }
        // Rotated twice or more since the last look: the file held was
        // dropped, and trace.log.1 is a generation between.
        if (between && !between->isAt(path)) {
            drain(*between, printer, &readOfHeld);
            printer.endOfFile();
        }
        if (rotatedNow > rotatedBefore + readOfHeld) {
            const uint64_t missed = rotatedNow - rotatedBefore - readOfHeld;
            std::fprintf(stderr,
                         "trelvik-rack: %llu %s missed: the trace was rotated more than once "
                         "before they were read\n",
                         static_cast<unsigned long long>(missed), missed == 1 ? "line" : "lines");
        }
        held = std::move(next);
        rotatedBefore = rotatedNow;
        readOfHeld = 0;
        drain(*held, printer, &readOfHeld);
    }
}

} // namespace rack_tool
