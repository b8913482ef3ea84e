// Where trelvik-rack reads back why a call failed: the trace line the
// library wrote for it (refusal.h). The library traces this process to a
// private file of the tool's (TRELVIK_TRACE, pointed at it before the
// library's first call), emptied at each read; every line read is copied on
// to the configured trace when that can be written. A full disk, a read-only
// or refused trace costs the user's record of the calls, never a reason.
#pragma once

#include "trace_entry.h"

#include <ios>
#include <string>
#include <string_view>

namespace rack_tool {

class ReasonTrace {
public:
    // `userTrace` is the configured trace, empty when it is off. With no
    // private file to be had, the reasons are read from `userTrace` itself,
    // which the library then writes. Once only: later calls change nothing.
    void start(const std::string &userTrace);
    // Whether the library traces anywhere the tool can read.
    bool readable() const { return !readPath_.empty(); }

    // Before each call: where its lines will begin.
    void mark();
    // After it: the last line this process's call of `function` left, of
    // all the lines since mark(), which go on to the configured trace; this
    // process's with `purpose`, when given, as the tool's own probes.
    rack::TraceEntry take(std::string_view function, std::string_view purpose = {});

private:
    std::string readPath_;
    std::string userTrace_;
    bool private_ = false;
    bool started_ = false;
    std::streamoff end_ = 0;
};

// Each system's part: a file of this process's own in a temporary place,
// named in TRELVIK_TRACE and removed at exit (empty if none could be made),
// and emptying it.
std::string usePrivateTrace();
void emptyPrivateTrace();

} // namespace rack_tool
