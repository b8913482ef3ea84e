#include "child_processes.h"

#include "interruption.h"

#include <algorithm>

namespace rack_tool {

void ChildProcesses::waitForAll() {
    int passed = 0;
    while (!running_.empty()) {
        std::erase_if(running_, [this](const Child &child) { return ended(child); });
        if (running_.empty())
            break;
        // A Ctrl-C at the terminal reached the children already; a signal
        // sent to this process alone did not.
        if (const int signal = interruptingSignal(); signal && !passed) {
            passOn(signal);
            passed = signal;
        }
        // Not pauseFor: once a signal came it waits on for the children.
        waitForAnEnd(!passed);
    }
    if (passed)
        throw Interrupted{passed};
}

} // namespace rack_tool
