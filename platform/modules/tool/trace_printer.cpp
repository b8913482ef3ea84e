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

std::string csvField(const std::string &text) {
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

// Prints whole lines and keeps a last partial one until it is completed.
class LinePrinter {
public:
    LinePrinter(bool csv, bool events) : csv_(csv), events_(events) {
        if (csv_)
            std::fputs(csvHeader().c_str(), stdout);
    }

    void feed(const char *data, size_t size) {
        partial_.append(data, size);
        size_t start = 0;
        for (size_t end; (end = partial_.find('\n', start)) != std::string::npos; start = end + 1)
            print(std::string_view(partial_).substr(start, end - start));
        partial_.erase(0, start);
        std::fflush(stdout);
    }
    // A file ends: what it left unfinished is printed as it stands.
    void endOfFile() {
        if (!partial_.empty())
            print(partial_);
        partial_.clear();
    }

private:
    void print(std::string_view line) {
        std::optional<rack::TraceEntry> entry = rack::parseTraceLine(line);
        if (!entry) {
            // Not ours, or cut short by a full disk: shown, never as a row.
            if (!csv_)
                std::printf("%.*s\n", static_cast<int>(line.size()), line.data());
            return;
        }
        if (entry->function == kEventFunction && !events_)
            return;
        std::fputs((csv_ ? csvRow(*entry) : readableLine(*entry) + "\n").c_str(), stdout);
    }

    bool csv_;
    bool events_;
    std::string partial_;
};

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
    return line;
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
    if (int older = open(log.olderPath().c_str(), O_RDONLY | O_CLOEXEC); older >= 0) {
        drain(older, printer);
        printer.endOfFile();
        close(older);
    }
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0 && !follow) {
        if (errno == ENOENT)
            return 0; // nothing traced yet
        std::fprintf(stderr, "trelvik-rack: cannot read %s: %s\n", path.c_str(),
                     std::strerror(errno));
        return 1;
    }
    if (fd >= 0)
        drain(fd, printer);
    if (!follow) {
        printer.endOfFile();
        close(fd);
        return 0;
    }
    for (;;) {
        usleep(kFollowPollMicroseconds);
        if (fd >= 0 && !drain(fd, printer))
            return 1;
        if (fd >= 0 && sameFile(fd, path))
            continue;
        // Rotated (or not there yet): what the old file got last was read
        // above; the new one is read from its start.
        int next = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (next < 0)
            continue;
        if (fd >= 0) {
            drain(fd, printer);
            printer.endOfFile();
            close(fd);
        }
        fd = next;
        drain(fd, printer);
    }
}

} // namespace rack_tool
