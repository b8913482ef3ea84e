// Each system's half of the signals' seam: noting SIGINT, SIGTERM (and,
// where there is one, SIGHUP) while a command runs, and no longer.
#pragma once

namespace rack_tool {

void beginNotingSignals();
void endNotingSignals();

} // namespace rack_tool
