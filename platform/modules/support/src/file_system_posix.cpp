#include "file_system.h"

#include "home_directory.h"
#include "temporary_name.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rack::fs {

namespace {

// mkostemp replaces these six characters with letters and digits.
constexpr std::string_view kTemporaryPattern = "XXXXXX";
static_assert(kTemporaryPattern.size() == kTemporaryUniqueLength);

ReplaceObserver replaceObserver = nullptr;

void reached(ReplaceStep step) {
    if (replaceObserver)
        replaceObserver(step);
}

std::string parentDirectory(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string baseName(const std::string &path) {
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool writeAll(int fd, std::string_view text) {
    size_t written = 0;
    while (written < text.size()) {
        ssize_t count = write(fd, text.data() + written, text.size() - written);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            return false;
        written += static_cast<size_t>(count);
    }
    return true;
}

} // namespace

std::string defaultMemoryPath() {
    std::string state = baseDirectory("XDG_STATE_HOME", ".local/state");
    return state.empty() ? std::string() : state + "/trelvik/rack.txt";
}

std::string userProfileDirectory() {
    std::string config = baseDirectory("XDG_CONFIG_HOME", ".config");
    return config.empty() ? std::string() : config + "/trelvik/profiles";
}

ReadResult readFile(const std::string &path, size_t limit, std::string &text) {
    text.clear();
    // Without O_NONBLOCK, opening a FIFO waits for a writer.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat info;
    if (fd < 0) {
        if (errno == ENOENT || errno == ENOTDIR)
            return ReadResult::Missing;
        // A socket, or a device with no driver, cannot be opened at all.
        bool notAFile = stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
        return notAFile ? ReadResult::NotOurs : ReadResult::Unreadable;
    }
    ReadResult result = ReadResult::Read;
    if (fstat(fd, &info) != 0) {
        result = ReadResult::Unreadable;
    } else if (!S_ISREG(info.st_mode)) {
        result = ReadResult::NotOurs;
    } else {
        char buffer[4096];
        for (;;) {
            ssize_t count = read(fd, buffer, sizeof buffer);
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0) {
                result = ReadResult::Unreadable;
                break;
            }
            if (count == 0)
                break;
            if (text.size() + static_cast<size_t>(count) > limit) {
                result = ReadResult::NotOurs;
                break;
            }
            text.append(buffer, static_cast<size_t>(count));
        }
    }
    close(fd);
    if (result != ReadResult::Read)
        text.clear();
    return result;
}

bool makeParentDirectories(const std::string &path) {
    std::string directory = parentDirectory(path);
    // mkdir -p, private to the user as the XDG base directories ask.
    for (size_t end = directory.find('/', 1);; end = directory.find('/', end + 1)) {
        std::string prefix = directory.substr(0, end);
        if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (end == std::string::npos)
            break;
    }
    struct stat info;
    return stat(directory.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

ExclusiveLock::ExclusiveLock(const std::string &path, IfHeld ifHeld) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
    if (fd < 0)
        return;
    // flock locks the open file, not the name, and ends with the process,
    // however it ends.
    int locked;
    do {
        locked = flock(fd, LOCK_EX | (ifHeld == IfHeld::Fail ? LOCK_NB : 0));
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        heldElsewhere_ = errno == EWOULDBLOCK;
        close(fd);
        return;
    }
    handle_ = fd;
}

ExclusiveLock::~ExclusiveLock() {
    if (handle_ != -1)
        close(static_cast<int>(handle_));
}

std::string whyNotWritable(const std::string &path) {
    const std::string directory = parentDirectory(path);
    struct stat info;
    if (stat(directory.c_str(), &info) != 0)
        return errno == ENOENT ? "there is no folder " + directory : std::strerror(errno);
    if (!S_ISDIR(info.st_mode))
        return directory + " is not a folder";
    if (stat(path.c_str(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return "it is a folder";
        return access(path.c_str(), W_OK) == 0 ? std::string() : std::strerror(errno);
    }
    // Named as replaceFile's temporaries, which are cleared away if a crash
    // leaves one.
    std::string probe = path;
    probe.append(kTemporaryMarker).append(kTemporaryPattern);
    const int fd = mkostemp(probe.data(), O_CLOEXEC);
    if (fd < 0)
        return std::strerror(errno);
    close(fd);
    unlink(probe.c_str());
    return {};
}

std::optional<std::string> writeBeside(const std::string &path, std::string_view text) {
    std::string temporary = path;
    temporary.append(kTemporaryMarker).append(kTemporaryPattern);
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    reached(ReplaceStep::TemporaryCreated);
    bool written = writeAll(fd, text);
    if (written)
        reached(ReplaceStep::TemporaryWritten);
    written = written && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (!written) {
        unlink(temporary.c_str());
        return std::nullopt;
    }
    reached(ReplaceStep::TemporaryFlushed);
    return temporary;
}

void flushFolderOf(const std::string &path) {
    int directoryFd = open(parentDirectory(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd >= 0) {
        fsync(directoryFd);
        close(directoryFd);
    }
}

bool replaceFile(const std::string &path, std::string_view text) {
    const std::optional<std::string> temporary = writeBeside(path, text);
    if (!temporary)
        return false;
    if (rename(temporary->c_str(), path.c_str()) != 0) {
        unlink(temporary->c_str());
        return false;
    }
    reached(ReplaceStep::Renamed);
    // The rename is the moment of change; flushing the directory makes it
    // last through a power cut, and a failure there cannot undo it.
    flushFolderOf(path);
    return true;
}

bool overwriteInPlace(const std::string &path, uint64_t offset, std::string_view bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0)
        return false;
    struct stat info;
    bool written = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
                   offset + bytes.size() <= static_cast<uint64_t>(info.st_size) &&
                   pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) ==
                       static_cast<ssize_t>(bytes.size()) &&
                   fsync(fd) == 0;
    return close(fd) == 0 && written;
}

bool appendToFile(const std::string &path, std::string_view bytes) {
    int fd =
        open(path.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW, 0600);
    if (fd < 0)
        return false;
    struct stat info;
    bool written = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    for (size_t done = 0; written && done < bytes.size();) {
        ssize_t wrote = write(fd, bytes.data() + done, bytes.size() - done);
        written = wrote > 0;
        done += written ? static_cast<size_t>(wrote) : 0;
    }
    written = written && fsync(fd) == 0;
    return close(fd) == 0 && written;
}

void removeStaleTemporaries(const std::string &path) {
    int directoryFd = open(parentDirectory(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd < 0)
        return;
    DIR *directory = fdopendir(directoryFd);
    if (!directory) {
        close(directoryFd);
        return;
    }
    std::string fileName = baseName(path);
    while (dirent *entry = readdir(directory)) {
        struct stat info;
        // Only regular files of exactly the temporaries' names: a directory
        // or anything else someone put there is theirs.
        if (isTemporaryName(entry->d_name, fileName) &&
            fstatat(directoryFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(info.st_mode))
            unlinkat(directoryFd, entry->d_name, 0);
    }
    closedir(directory);
}

MoveResult moveWithoutReplacing(const std::string &from, const std::string &to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return MoveResult::Moved;
    if (errno == EEXIST)
        return MoveResult::NameTaken;
    if (errno != EINVAL)
        return MoveResult::Failed;
    // The file system cannot rename without replacing: look first. The
    // caller holds the writers' lock, so no other writer comes between.
    struct stat info;
    if (lstat(to.c_str(), &info) == 0)
        return MoveResult::NameTaken;
    if (errno != ENOENT)
        return MoveResult::Failed;
    return rename(from.c_str(), to.c_str()) == 0 ? MoveResult::Moved : MoveResult::Failed;
}

void observeReplaceSteps(ReplaceObserver observer) {
    replaceObserver = observer;
}

} // namespace rack::fs
