#include "serve_log.h"

#include <cstdio>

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

ServeLog::~ServeLog() {
    summarize(Clock::now(), true);
    flush();
    // The last lines (why the server stopped) are worth a short wait, but
    // not an endless one on a terminal that was stopped.
    const Clock::time_point giveUp = Clock::now() + kLastWait;
    while (waiting() && Clock::now() < giveUp) {
        if (!output_.waitForRoom(
                std::chrono::ceil<std::chrono::milliseconds>(giveUp - Clock::now())))
            break;
        flush();
    }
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
        const size_t written = output_.write(pending_.data(), pending_.size());
        if (written == 0)
            return;
        pending_.erase(0, written);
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

ServeLog *runningLog() {
    return running;
}

void setRunningLog(ServeLog *log) {
    running = log;
}

} // namespace rack_tool
