// The signals on Windows: Ctrl-C (SIGINT) and SIGTERM through the C
// runtime's signal(), whose handler runs on a thread of its own and only
// sets the flag; the waits look at it. A console read that Ctrl-C breaks
// ends as the end of the input, before or after the handler ran.
#include "interruption.h"
#include "noted_signals.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <condition_variable>
#include <iterator>
#include <memory>
#include <mutex>
#include <thread>
#include <windows.h>

namespace rack_tool {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM};

volatile sig_atomic_t noted = 0;

void note(int signal) {
    if (!noted)
        noted = signal;
}

void (*before[std::size(kSignals)])(int) = {};

} // namespace

void beginNotingSignals() {
    noted = 0;
    for (size_t i = 0; i < std::size(kSignals); ++i)
        before[i] = std::signal(kSignals[i], note);
}

void endNotingSignals() {
    for (size_t i = 0; i < std::size(kSignals); ++i)
        std::signal(kSignals[i], before[i]);
}

int signalWakeDescriptor() {
    return -1;
}

int interruptingSignal() {
    return noted;
}

std::optional<std::string> readInputLine() {
    std::string line;
    int c;
    while ((c = std::getchar()) != EOF && c != '\n')
        line.push_back(static_cast<char>(c));
    if (c == EOF) {
        // Ctrl-C ends a console read at once; its handler may not have
        // run yet.
        DWORD mode = 0;
        const bool console = GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0;
        for (int look = 0; console && look < 20 && !noted; ++look)
            Sleep(10);
        stopIfInterrupted();
        if (line.empty())
            return std::nullopt;
    }
    return line;
}

std::optional<std::string> readInputLine(std::chrono::milliseconds every,
                                         const std::function<void()> &meanwhile) {
    if (!meanwhile)
        return readInputLine();
    // A console read cannot be waited on with a time limit: a thread of its
    // own reads the line while this one calls `meanwhile`.
    struct Line {
        std::mutex mutex;
        std::condition_variable done;
        bool read = false;
        std::optional<std::string> line;
        bool interrupted = false;
    };
    auto shared = std::make_shared<Line>();
    std::thread([shared] {
        std::optional<std::string> line;
        bool interrupted = false;
        try {
            line = readInputLine();
        } catch (const Interrupted &) {
            interrupted = true;
        }
        std::lock_guard<std::mutex> lock(shared->mutex);
        shared->line = std::move(line);
        shared->interrupted = interrupted;
        shared->read = true;
        shared->done.notify_all();
    }).detach();
    std::unique_lock<std::mutex> lock(shared->mutex);
    while (!shared->done.wait_for(lock, every, [&] { return shared->read; })) {
        lock.unlock();
        stopIfInterrupted();
        meanwhile();
        lock.lock();
    }
    if (shared->interrupted)
        stopIfInterrupted();
    return shared->line;
}

void pauseFor(std::chrono::milliseconds duration) {
    const auto until = std::chrono::steady_clock::now() + duration;
    for (;;) {
        stopIfInterrupted();
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            until - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return;
        Sleep(static_cast<DWORD>(std::min<long long>(left.count(), 10)));
    }
}

} // namespace rack_tool
