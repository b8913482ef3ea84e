#include "trace_log.h"

#include "file_system.h"
#include "state_file.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rack {

std::string TraceLog::configuredPath() {
    const char *chosen = std::getenv("TRELVIK_TRACE");
    if (chosen && std::string_view(chosen) == "off")
        return {};
    if (chosen && *chosen)
        return chosen;
    std::string memory = StateFile::defaultPath();
    size_t slash = memory.rfind('/');
    if (slash == std::string::npos)
        return {};
    return memory.substr(0, slash + 1) + "trace.log";
}

int TraceLog::openForAppend() const {
    // Non-blocking, so that a FIFO in the file's place cannot hang the call;
    // only a regular file is written, never a terminal or a pipe.
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    int fd = open(path_.c_str(), kFlags, 0600);
    if (fd < 0 && errno == ENOENT) {
        fs::makeParentDirectories(path_);
        fd = open(path_.c_str(), kFlags, 0600);
    }
    if (fd < 0)
        return -1;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        return -1;
    }
    return fd;
}

bool TraceLog::rotate(int fd, size_t lineSize) const {
    // The lock is on the file being rotated: whoever takes it second finds
    // the name already given to a new file and only opens that.
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR)
            return false;
    }
    struct stat held, named;
    bool reopen = true;
    if (fstat(fd, &held) == 0 && stat(path_.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
        reopen = size_t(held.st_size) + lineSize > rotateAt_ &&
                 rename(path_.c_str(), olderPath().c_str()) == 0;
    }
    flock(fd, LOCK_UN);
    return reopen;
}

bool TraceLog::append(std::string_view line) const {
    if (path_.empty() || line.empty())
        return false;
    // Twice at most: once more after a rotation, whoever made it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = openForAppend();
        if (fd < 0)
            return false;
        struct stat info;
        if (attempt == 0 && fstat(fd, &info) == 0 && size_t(info.st_size) > 0 &&
            size_t(info.st_size) + line.size() > rotateAt_ && rotate(fd, line.size())) {
            close(fd);
            continue;
        }
        ssize_t written;
        do {
            written = write(fd, line.data(), line.size());
        } while (written < 0 && errno == EINTR);
        close(fd);
        return written == ssize_t(line.size());
    }
    return false;
}

} // namespace rack
