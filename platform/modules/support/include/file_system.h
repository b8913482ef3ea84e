// The few file operations the rack's memory needs, apart from the rack's own
// logic so that each operating system supplies them in one file of its own.
// Paths are the operating system's own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rack::fs {

// Where the rack's memory is kept unless told otherwise, as this operating
// system's conventions for a user's state files have it; empty if there is
// no such place.
std::string defaultMemoryPath();

// The directory of the user's own module profiles, NAME.toml each, by the
// same conventions for a user's configuration; empty if there is none.
std::string userProfileDirectory();

enum class ReadResult {
    Read,       // text holds the whole file
    Missing,    // nothing by that name
    NotOurs,    // not a regular file, or larger than the limit
    Unreadable, // there, but it could not be opened or read just now
};

// Reads a regular file of at most limit bytes. Never blocks on whatever
// stands in the file's place (a FIFO, a device).
ReadResult readFile(const std::string &path, size_t limit, std::string &text);

// Creates the directory that is to hold the file, and any above it, private
// to the user. True if it is there.
bool makeParentDirectories(const std::string &path);

// An exclusive lock between processes, on a file of its own at path (created
// if need be, never removed, so that every process locks the same file).
// Waits while another process holds it, unless told not to; released when
// the object goes.
class ExclusiveLock {
public:
    enum class IfHeld { Wait, Fail };
    explicit ExclusiveLock(const std::string &path, IfHeld ifHeld = IfHeld::Wait);
    ~ExclusiveLock();
    ExclusiveLock(const ExclusiveLock &) = delete;
    ExclusiveLock &operator=(const ExclusiveLock &) = delete;

    // False if the lock file could not be opened or locked.
    bool held() const { return handle_ != -1; }
    // Not held because another process holds it (IfHeld::Fail only).
    bool heldElsewhere() const { return heldElsewhere_; }

private:
    intptr_t handle_ = -1;
    bool heldElsewhere_ = false;
};

// Why no file could be written at path, told without touching it: "there
// is no folder D", "D is not a folder", "it is a folder", or the system's
// words when a file of its own could not be made beside it; empty when one
// can be written. For a command to say so before it asks for what it would
// write there.
std::string whyNotWritable(const std::string &path);

// Replaces the file with text: a temporary file beside it, flushed to disk
// and renamed over it, so that a crash or kill at any moment leaves the old
// contents or the new. False, and the file untouched, if the text did not
// reach the disk.
bool replaceFile(const std::string &path, std::string_view text);

// A new file beside path holding text, flushed to disk, named as
// replaceFile's temporaries are: its name, for the caller to move into
// place (moveWithoutReplacing), or nothing if the text did not reach the disk.
std::optional<std::string> writeBeside(const std::string &path, std::string_view text);
// Flushes the folder holding path, so that files moved into it stay there
// through a power cut; one flush for several moves.
void flushFolderOf(const std::string &path);

// Writes bytes over those at offset in the existing regular file at path,
// flushed to disk: no new space is taken, so it works on a full disk where
// replaceFile cannot. Never creates the file, follows a symbolic link or
// writes past the file's end. One byte is changed whole or not at all.
bool overwriteInPlace(const std::string &path, uint64_t offset, std::string_view bytes);

// Appends bytes to the regular file at path, creating it (owner only) where
// it is missing, flushed to disk: cheaper than replaceFile for a file that
// only grows. Never follows a symbolic link. A crash can leave the bytes
// cut short at the end, which the reader must tell from a whole line.
bool appendToFile(const std::string &path, std::string_view bytes);

// Removes the temporary files replaceFile leaves behind when its process is
// killed. Only the holder of the lock that every writer takes may call it:
// no other writer is then half way through.
void removeStaleTemporaries(const std::string &path);

enum class MoveResult { Moved, NameTaken, Failed };

// Renames from to to, unless something is already called to.
MoveResult moveWithoutReplacing(const std::string &from, const std::string &to);

// The moments of replaceFile, for tests that stop a writer at each of them.
enum class ReplaceStep { TemporaryCreated, TemporaryWritten, TemporaryFlushed, Renamed };
using ReplaceObserver = void (*)(ReplaceStep step);
// Null (the default) observes nothing.
void observeReplaceSteps(ReplaceObserver observer);

#ifdef _WIN32
// A UTF-8 path as the Win32 calls take it, and back.
std::wstring wide(const std::string &path);
std::string narrow(const std::wstring &text);
// %LOCALAPPDATA%\trelvik\name; empty if LOCALAPPDATA names no absolute
// folder.
std::string localAppDataPath(const std::string &name);
#endif

} // namespace rack::fs
