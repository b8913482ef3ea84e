// The library's trace: one line per call, appended to a file that several
// processes may write at once. A line is written whole with one write on a
// file opened for appending (O_APPEND, FILE_APPEND_DATA), so lines from
// different processes never mix. At 1 MiB the file is renamed to trace.log.1
// (the older one dropped), under a lock (trace.log.lock), so that two
// processes never rotate the same file twice; a file that cannot be rotated
// takes no more lines. trace.log.rotated holds how many lines all rotations
// so far took out of trace.log, so that a reader that fell behind more than
// one rotation can say how many lines it never saw. A symbolic link or anything but a regular file
// in the trace's place gets no trace. Nothing here ever fails a call: a trace that cannot be
// written is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rack {

class TraceLog {
public:
    // An empty path means the trace is off.
    explicit TraceLog(std::string path, size_t rotateAt = kRotateAt)
        : path_(std::move(path)), rotateAt_(rotateAt) {}

    // TRELVIK_TRACE: unset or empty for $XDG_STATE_HOME/trelvik/trace.log
    // (beside the rack's memory), "off" for no trace, anything else is the
    // file to write.
    static std::string configuredPath();

    const std::string &path() const { return path_; }
    // Why no line reaches the file: something other than a regular file in
    // its place (a symbolic link, a directory, a FIFO, a device), which is
    // never written to. Empty when nothing stands in the way; the tools say
    // it once, when they start.
    std::string refusal() const;
    // The rotated file, one generation older.
    std::string olderPath() const { return path_ + ".1"; }

    // The lock a rotation holds; a reader that holds it sees no rotation.
    std::string lockPath() const { return path_ + ".lock"; }
    // The lines all rotations so far took out of the file (0 before the
    // first); read under the lock, they are the lines of every generation
    // older than the file.
    uint64_t rotatedLines() const;

    // Appends `line`, which ends with a newline. Returns whether it reached
    // the file; callers may ignore it.
    bool append(std::string_view line) const;

    static constexpr size_t kRotateAt = 1024 * 1024;

private:
    // Renames the file aside if it is still too full for the line.
    bool rotate(size_t lineSize) const;
    std::string rotatedPath() const { return path_ + ".rotated"; }

    std::string path_;
    size_t rotateAt_;
};

} // namespace rack
