// trelvik-rack log: the library's trace, as lines for a person or as CSV rows
// for a commissioning record, and optionally followed as it grows.
#pragma once

#include "trace_entry.h"
#include "visible_text.h"

#include <string>
#include <string_view>

namespace rack_tool {

// "2026-12-24 10:42:07.123 [4242] builtin qel_WriteAO(handle=1 ...) = FALSE:
// 12.5 V is outside -10 V to +10 V"
std::string readableLine(const rack::TraceEntry &entry);
// One CSV row (RFC 4180 quoting), line end included; csvHeader() names the
// columns. With `frames`, a tenth column holds the call's frames.
std::string csvRow(const rack::TraceEntry &entry, bool frames = false);
std::string csvHeader(bool frames = false);

// Prints the trace at `path` (its older file first) and, with `follow`, the
// lines added after, across rotations, until killed. Returns the exit status.
// With `events`, a served rack's events (rack_events.h) are shown beside the
// calls; without, they are left out. With `frames`, each call's Modbus frames
// follow it, one to a line (in CSV, in a last column of their own, separated by "; ").
int printTrace(const std::string &path, bool csv, bool follow, bool events = false,
               bool frames = false);

} // namespace rack_tool
