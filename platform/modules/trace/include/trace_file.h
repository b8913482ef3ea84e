// The few file operations the trace needs, each operating system supplying
// them in a file of its own. Paths are the operating system's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rack::trace_file {

// A file opened to append to, created (with its directories) if need be;
// never anything but a regular file (not through a symbolic link or other
// reparse point in its place), and never waiting on what stands in the
// file's place (a FIFO). Closed when the object goes.
class Appender {
public:
    explicit Appender(const std::string &path);
    ~Appender();
    Appender(const Appender &) = delete;
    Appender &operator=(const Appender &) = delete;

    bool isOpen() const { return handle_ != -1; }
    std::optional<uint64_t> size() const;
    // Whether the file ends inside a line: its last byte is no newline, as
    // after a write that stopped part way, this process's or another's.
    bool endsInsideLine() const;
    // The whole text at the file's end, in one write: appends of other
    // processes never come between its bytes. Returns the bytes that
    // reached the file: fewer than the text's when the write stopped part
    // way (a full disk), 0 when it failed.
    size_t append(std::string_view text) const;

private:
    intptr_t handle_ = -1;
};

// A trace file opened to read from its start: a regular file only, so that
// a FIFO or a device in its place can neither hang nor flood the reader, and
// not through a symbolic link or other reparse point (the library writes no
// trace through one). Held so that the writers can still rename it aside.
class Reader {
public:
    explicit Reader(const std::string &path);
    ~Reader();
    Reader(const Reader &) = delete;
    Reader &operator=(const Reader &) = delete;

    bool isOpen() const { return handle_ != -1; }
    // Not open because nothing is at the path.
    bool missing() const { return missing_; }
    // Why it is not open, in the system's words.
    const std::string &error() const { return error_; }
    // Bytes from where the last read ended: how many, 0 at the end, -1 when
    // the read failed.
    long long read(char *bytes, size_t size);
    // Whether the path names the file this reader holds.
    bool isAt(const std::string &path) const;

private:
    intptr_t handle_ = -1;
    bool missing_ = false;
    std::string error_;
};

// Writes the file anew with text, opened as an Appender opens it (never
// through a link, a regular file only), without waiting for the disk: for
// the small files written under the rotation's lock.
bool rewrite(const std::string &path, std::string_view text);

// The size of the file called path now; nothing if there is none.
std::optional<uint64_t> sizeOf(const std::string &path);
// Renames from to to, replacing whatever to was, even while a Reader
// holds it.
bool renameReplacing(const std::string &from, const std::string &to);

} // namespace rack::trace_file
