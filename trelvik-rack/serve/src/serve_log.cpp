#include "serve_log.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace rack_tool {

namespace {

ServeLog *running = nullptr;

} // namespace

std::string groupedNumber(size_t number) {
    std::string digits = std::to_string(number);
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

std::string localTimestamp() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    localtime_r(&now.tv_sec, &local);
    char date[32], zone[8];
    strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    strftime(zone, sizeof zone, "%z", &local);
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03ld%.3s:%.2s", date, now.tv_nsec / 1000000, zone,
                  zone + 3);
    return text;
}

ServeLog::ServeLog(int fd) : fd_(fd) {
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK) && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0)
        savedFlags_ = flags;
}

ServeLog::~ServeLog() {
    summarize(Clock::now(), true);
    flush();
    // The last lines (why the server stopped) are worth a short wait, but
    // not an endless one on a terminal that was stopped.
    const Clock::time_point giveUp = Clock::now() + kLastWait;
    while (waiting() && Clock::now() < giveUp) {
        pollfd writable = {fd_, POLLOUT, 0};
        auto left = std::chrono::ceil<std::chrono::milliseconds>(giveUp - Clock::now());
        if (poll(&writable, 1, static_cast<int>(left.count())) <= 0)
            break;
        flush();
    }
    if (savedFlags_ >= 0)
        fcntl(fd_, F_SETFL, savedFlags_);
    if (running == this)
        running = nullptr;
}

void ServeLog::add(const std::string &text) {
    std::string stamped = localTimestamp() + " trelvik-rack: " + text + "\n";
    if (dropped_ > 0 || pending_.size() + stamped.size() > kMaxPending) {
        ++dropped_;
        return;
    }
    pending_ += stamped;
}

void ServeLog::line(const std::string &text) {
    add(text);
    flush();
}

void ServeLog::fromPeer(const std::string &peer, const std::string &kind, const std::string &text) {
    const Clock::time_point now = Clock::now();
    summarize(now, false);
    Window &window = windows_[kind + '\n' + peer];
    if (window.written == 0 && window.more == 0)
        window.start = now;
    window.peer = peer;
    if (window.written < kLinesPerWindow) {
        ++window.written;
        add(text);
        flush();
    } else {
        ++window.more;
    }
}

void ServeLog::summarize(Clock::time_point now, bool all) {
    for (auto it = windows_.begin(); it != windows_.end();) {
        const Window &window = it->second;
        if (!all && now < window.start + kWindow) {
            ++it;
            continue;
        }
        if (window.more > 0)
            add("... " + groupedNumber(window.more) + " more like this from " + window.peer +
                " in the last " + std::to_string(kWindow.count()) + " s");
        it = windows_.erase(it);
    }
}

ServeLog::Clock::time_point ServeLog::nextDue() const {
    Clock::time_point next = Clock::time_point::max();
    for (const auto &[key, window] : windows_) {
        if (window.more > 0)
            next = std::min(next, window.start + kWindow);
    }
    return next;
}

void ServeLog::flush() {
    summarize(Clock::now(), false);
    while (!pending_.empty()) {
        ssize_t written = write(fd_, pending_.data(), pending_.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        pending_.erase(0, static_cast<size_t>(written));
    }
    if (dropped_ > 0) {
        // Said before anything else that comes: the lines missing here.
        size_t count = dropped_;
        dropped_ = 0;
        add(groupedNumber(count) + (count == 1 ? " line" : " lines") +
            " dropped: stderr could not take them");
        flush();
    }
}

void logLine(const std::string &text) {
    if (running)
        running->line(text);
    else
        std::fprintf(stderr, "%s trelvik-rack: %s\n", localTimestamp().c_str(), text.c_str());
}

void logLinef(const char *format, ...) {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    logLine(text);
}

ServeLog *runningLog() {
    return running;
}

void setRunningLog(ServeLog *log) {
    running = log;
}

} // namespace rack_tool
