// The file that holds the rack's non-volatile memory. Several processes may
// use it at once: every change is made under an exclusive lock to the
// contents as they stand (read, change, replace), and the file is only ever
// replaced whole, so no one's change is lost and a crash or kill at any
// moment leaves the old contents or the new.
#pragma once

#include "rack_memory.h"

#include <functional>
#include <optional>
#include <string>

namespace rack {

class StateFile {
public:
    // An empty path means there is nowhere to keep the memory: it loads as
    // factory settings and every change fails.
    explicit StateFile(std::string path) : path_(std::move(path)) {}

    // $XDG_STATE_HOME/trelvik/rack.txt, or ~/.local/state/trelvik/rack.txt
    // when that is unset or not absolute (%LOCALAPPDATA%\trelvik\rack.txt
    // on Windows); empty if there is no such place.
    static std::string defaultPath();

    const std::string &path() const { return path_; }

    enum class Status {
        Missing,    // no file: factory settings
        Loaded,     // read and accepted
        Malformed,  // read, and not a whole memory text (or not a file at all)
        Unreadable, // there, but it could not be read just now
    };
    struct Contents {
        Status status;
        RackMemory memory; // factory settings unless Loaded
    };

    // Reads the file and changes nothing on disk.
    Contents read(const Layout &layout) const;

    // The memory as it stands. A malformed file is renamed to the first free
    // name of rack.txt.bad, rack.txt.bad.1, ... rack.txt.bad.99, so that
    // nothing is lost, and factory settings are used. Nothing when the file
    // cannot be read just now, or is malformed and every name is taken: the
    // file is then left as it is.
    std::optional<RackMemory> load(const Layout &layout) const;

    // Applies the change to the memory as it stands (as load() finds it),
    // and stores the result unless it is what the file already holds.
    // Returns the memory now stored; nothing if it could not be read or
    // stored, and the file is then as it was.
    using Change = std::function<void(RackMemory &memory)>;
    std::optional<RackMemory> update(const Layout &layout, const Change &change) const;

    // Sets the module's safe-state flag where the file keeps it, in place,
    // which needs no new space (a full disk). False when the file holds no
    // place for it (none written yet, or written before every module had
    // one) or cannot be written: update() is then the way.
    bool markSafeState(int slot, const Layout &layout) const;

    // Stores this memory whole, whatever the file held.
    bool save(const RackMemory &memory, const Layout &layout) const;

private:
    // Under the lock: what load() returns.
    std::optional<RackMemory> loadLocked(const Layout &layout, Contents &contents) const;
    std::string lockPath() const { return path_ + ".lock"; }

    std::string path_;
};

} // namespace rack
