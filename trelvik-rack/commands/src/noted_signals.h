// Each system's half of the signals' seam: noting SIGINT, SIGTERM (and,
// where there is one, SIGHUP) while a command runs, and no longer.
#pragma once

namespace rack_tool {

void beginNotingSignals();
void endNotingSignals();

// Readable once a signal was noted, for a wait on other things as well
// (a pipe's read end); -1 where the system has none.
int signalWakeDescriptor();

} // namespace rack_tool
