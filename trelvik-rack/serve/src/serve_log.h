// trelvik-rack serve's log on stderr: every line stamped with the local time
// to the millisecond (ISO 8601), written without ever blocking the server,
// lines stderr cannot take counted and the count logged once it can, and
// repeated lines of one kind from one peer rate-limited.
#pragma once

#include "serve_system.h"

#include <chrono>
#include <cstddef>
#include <map>
#include <string>

namespace rack_tool {

class ServeLog {
public:
    using Clock = std::chrono::steady_clock;

    ServeLog() = default;
    ~ServeLog();
    ServeLog(const ServeLog &) = delete;
    ServeLog &operator=(const ServeLog &) = delete;

    // One line, never rate-limited.
    void line(const std::string &text);
    // A line of a kind that a peer can repeat at will (a refusal, a dropped
    // connection): the first few of each kind from each peer in a window
    // are written, the rest counted and summed up when the window ends.
    void fromPeer(const std::string &peer, const std::string &kind, const std::string &text);

    // Writes what waits, as much as stderr takes, and the windows'
    // summaries that are due.
    void flush();
    // Whether lines wait for stderr to take them.
    bool waiting() const { return !pending_.empty() || dropped_ > 0; }
    // To be polled for writing while lines wait.
    Pollable pollable() const { return output_.pollable(); }
    // When the next summary is due, if any window is open.
    Clock::time_point nextDue() const;

    static constexpr std::chrono::seconds kWindow{10};
    static constexpr int kLinesPerWindow = 5;
    // What waits is held up to this; lines past it are dropped and counted.
    static constexpr size_t kMaxPending = 64 * 1024;
    // How long the log waits, at its end, for stderr to take what is left.
    static constexpr std::chrono::seconds kLastWait{1};

private:
    struct Window {
        Clock::time_point start;
        int written = 0;
        size_t more = 0;
        std::string peer;
    };
    void add(const std::string &text);
    void summarize(Clock::time_point now, bool all);

    LogOutput output_;
    std::string pending_;
    size_t dropped_ = 0;
    std::map<std::string, Window> windows_;
};

// The running server's log, for any part of serve that has a line to say;
// stderr directly when no server runs.
void logLine(const std::string &text);
ServeLog *runningLog();
void setRunningLog(ServeLog *log);

// "4211" as "4,211".
std::string groupedNumber(size_t number);

} // namespace rack_tool
