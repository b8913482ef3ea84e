// The file that holds the rack's non-volatile memory. It is only ever
// replaced whole (a temporary file beside it, flushed to disk, renamed over
// it), so a crash or kill at any moment leaves either the old contents or
// the new.
#pragma once

#include "rack_memory.h"

#include <string>

namespace rack {

class StateFile {
public:
    // An empty path means there is nowhere to keep the memory: it loads as
    // factory settings and every save fails.
    explicit StateFile(std::string path) : path_(std::move(path)) {}

    // $XDG_STATE_HOME/trelvik/rack.txt, or ~/.local/state/trelvik/rack.txt
    // when that is unset or not absolute; empty if there is no home either.
    static std::string defaultPath();

    const std::string &path() const { return path_; }

    enum class Status {
        Missing,   // no file: factory settings
        Loaded,    // read and accepted
        Malformed, // there, but unreadable or not a whole memory text
    };
    struct Contents {
        Status status;
        RackMemory memory; // factory settings unless Loaded
    };

    // Reads the file and changes nothing on disk.
    Contents read(const Layout &layout) const;

    // Reads the file; a malformed one is renamed to the first free name of
    // rack.txt.bad, rack.txt.bad.1, ... so that nothing is lost, and the
    // factory settings are used. Returns the memory to power up with.
    RackMemory load(const Layout &layout) const;

    // Replaces the file with this memory, creating its directory if needed.
    // False if the memory did not reach the file; the old contents are then
    // untouched.
    bool save(const RackMemory &memory, const Layout &layout) const;

private:
    std::string path_;
};

} // namespace rack
