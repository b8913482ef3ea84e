// The trace on Windows: not written yet. DIRORO.dll there is the built-in
// rack alone, and its calls go untraced; trelvik-rack is a Linux tool.
#include "trace_log.h"

namespace rack {

std::string TraceLog::configuredPath() {
    return {};
}

bool TraceLog::append(std::string_view) const {
    return false;
}

} // namespace rack
