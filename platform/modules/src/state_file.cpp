#include "state_file.h"

#include "home_directory.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rack {

namespace {

// Far more than any rack's memory takes; a bigger file is not ours.
constexpr size_t kMaxFileSize = 64 * 1024;

std::string parentDirectory(const std::string &path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// mkdir -p, private to the user as the XDG base directories ask.
bool makeDirectories(const std::string &directory) {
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

bool writeAll(int fd, const std::string &text) {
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

enum class ReadResult { Missing, Read, Failed };

ReadResult readSmallFile(const std::string &path, std::string &text) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? ReadResult::Missing : ReadResult::Failed;
    char buffer[4096];
    ReadResult result = ReadResult::Read;
    for (;;) {
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 || text.size() + static_cast<size_t>(count) > kMaxFileSize) {
            result = ReadResult::Failed;
            break;
        }
        if (count == 0)
            break;
        text.append(buffer, static_cast<size_t>(count));
    }
    close(fd);
    return result;
}

// Moves the file to a name that no earlier set-aside file holds.
void setAside(const std::string &path) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = path + ".bad";
        if (attempt > 0)
            name += "." + std::to_string(attempt);
        if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0)
            return;
        if (errno == EINVAL) {
            // The file system cannot rename without replacing: check first.
            if (access(name.c_str(), F_OK) != 0 && errno == ENOENT) {
                rename(path.c_str(), name.c_str());
                return;
            }
        } else if (errno != EEXIST) {
            return;
        }
    }
}

} // namespace

std::string StateFile::defaultPath() {
    std::string base;
    // The XDG base directory rules ignore a relative path.
    if (const char *state = std::getenv("XDG_STATE_HOME"); state && state[0] == '/') {
        base = state;
    } else {
        std::string home = homeDirectory();
        if (home.empty())
            return {};
        base = home + "/.local/state";
    }
    return base + "/trelvik/rack.txt";
}

StateFile::Contents StateFile::read(const Layout &layout) const {
    Contents contents{Status::Missing, factoryMemory(layout)};
    if (path_.empty())
        return contents;
    std::string text;
    switch (readSmallFile(path_, text)) {
    case ReadResult::Missing:
        return contents;
    case ReadResult::Failed:
        contents.status = Status::Malformed;
        return contents;
    case ReadResult::Read:
        break;
    }
    if (std::optional<RackMemory> memory = parseMemory(text, layout)) {
        contents = {Status::Loaded, std::move(*memory)};
    } else {
        contents.status = Status::Malformed;
    }
    return contents;
}

RackMemory StateFile::load(const Layout &layout) const {
    Contents contents = read(layout);
    if (contents.status == Status::Malformed)
        setAside(path_);
    return std::move(contents.memory);
}

bool StateFile::save(const RackMemory &memory, const Layout &layout) const {
    if (path_.empty())
        return false;
    std::string directory = parentDirectory(path_);
    if (!makeDirectories(directory))
        return false;

    std::string temporary = path_ + ".tmp-XXXXXX";
    int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool written = writeAll(fd, formatMemory(memory, layout)) && fsync(fd) == 0;
    written = close(fd) == 0 && written;
    if (!written || rename(temporary.c_str(), path_.c_str()) != 0) {
        unlink(temporary.c_str());
        return false;
    }

    // The rename is the moment of change; flushing the directory makes it
    // last through a power cut, and a failure there cannot undo it.
    int directoryFd = open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directoryFd >= 0) {
        fsync(directoryFd);
        close(directoryFd);
    }
    return true;
}

} // namespace rack
