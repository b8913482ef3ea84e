// What the signals' seam does alike on every system; noting them and
// waiting are in interruption_posix.cpp and interruption_windows.cpp.
#include "interruption.h"

#include "noted_signals.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace rack_tool {

int runInterruptible(const std::function<int()> &command) {
    struct Noting {
        Noting() { beginNotingSignals(); }
        ~Noting() { endNotingSignals(); }
    } noting;
    int status = 0;
    try {
        status = command();
    } catch (const Interrupted &) {
    }
    if (const int signal = interruptingSignal()) {
        std::fflush(nullptr);
        std::exit(128 + signal);
    }
    return status;
}

std::string signalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
#ifdef SIGHUP
    case SIGHUP:
        return "SIGHUP";
#endif
    }
    return "signal " + std::to_string(signal);
}

void stopIfInterrupted() {
    if (const int signal = interruptingSignal())
        throw Interrupted{signal};
}

} // namespace rack_tool
