#include "trace_file.h"

#include "file_system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rack::trace_file {

namespace {

// Non-blocking, so that a FIFO in the file's place cannot hang the call;
// only a regular file is written, never a terminal or a pipe, and never
// through a symbolic link in the file's place. -1 if it cannot be.
int openToWrite(const std::string &path, int how, int access = O_WRONLY) {
    const int flags = access | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | how;
    int fd = open(path.c_str(), flags, 0600);
    if (fd < 0 && errno == ENOENT && fs::makeParentDirectories(path))
        fd = open(path.c_str(), flags, 0600);
    struct stat info;
    if (fd >= 0 && (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))) {
        close(fd);
        fd = -1;
    }
    return fd;
}

} // namespace

// Read as well, for its last byte.
Appender::Appender(const std::string &path) : handle_(openToWrite(path, O_APPEND, O_RDWR)) {}

Appender::~Appender() {
    if (handle_ != -1)
        close(static_cast<int>(handle_));
}

std::optional<uint64_t> Appender::size() const {
    struct stat info;
    if (handle_ == -1 || fstat(static_cast<int>(handle_), &info) != 0)
        return std::nullopt;
    return static_cast<uint64_t>(info.st_size);
}

bool Appender::endsInsideLine() const {
    std::optional<uint64_t> bytes = size();
    char last = '\n';
    return bytes && *bytes > 0 &&
           pread(static_cast<int>(handle_), &last, 1, static_cast<off_t>(*bytes - 1)) == 1 &&
           last != '\n';
}

size_t Appender::append(std::string_view text) const {
    if (handle_ == -1)
        return 0;
    ssize_t written;
    do {
        written = write(static_cast<int>(handle_), text.data(), text.size());
    } while (written < 0 && errno == EINTR);
    return written > 0 ? static_cast<size_t>(written) : 0;
}

Reader::Reader(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    struct stat info;
    if (fd < 0) {
        missing_ = errno == ENOENT;
        error_ = errno == ELOOP ? "not a regular file (the library writes no trace there)"
                                : std::strerror(errno);
        return;
    }
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        close(fd);
        error_ = "not a regular file (the library writes no trace there)";
        return;
    }
    handle_ = fd;
}

Reader::~Reader() {
    if (handle_ != -1)
        close(static_cast<int>(handle_));
}

long long Reader::read(char *bytes, size_t size) {
    for (;;) {
        const ssize_t count = ::read(static_cast<int>(handle_), bytes, size);
        if (count >= 0 || errno != EINTR)
            return count;
    }
}

bool Reader::isAt(const std::string &path) const {
    struct stat held, named;
    return fstat(static_cast<int>(handle_), &held) == 0 && stat(path.c_str(), &named) == 0 &&
           held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

bool rewrite(const std::string &path, std::string_view text) {
    int fd = openToWrite(path, O_TRUNC);
    if (fd < 0)
        return false;
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return close(fd) == 0 && written;
}

std::optional<uint64_t> sizeOf(const std::string &path) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return static_cast<uint64_t>(info.st_size);
}

bool renameReplacing(const std::string &from, const std::string &to) {
    return std::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace rack::trace_file
