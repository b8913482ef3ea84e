#include "child_processes.h"

#include "interruption.h"

#include <algorithm>

namespace rack_tool {

void ChildProcesses::waitForSome() {
    int passed = 0;
    while (!running_.empty()) {
        const size_t before = running_.size();
        std::erase_if(running_, [this](const Child &child) { return ended(child); });
        // A Ctrl-C at the terminal reached the children already; a signal
        // sent to this process alone did not.
        if (const int signal = interruptingSignal(); signal && !passed) {
            passOn(signal);
            passed = signal;
        }
        if (running_.empty() || (!passed && running_.size() < before))
            break;
        // Not pauseFor: once a signal came it waits on for the children.
        waitForAnEnd(!passed);
    }
    if (passed)
        throw Interrupted{passed};
}

void ChildProcesses::waitForAll() {
    while (!running_.empty())
        waitForSome();
}

} // namespace rack_tool
