// Where the default link is read from on POSIX systems: the environment and
// $XDG_CONFIG_HOME/trelvik/link.
#include "default_link_source.h"
#include "home_directory.h"
#include "default_link.h"
#include "link_text.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rack {

namespace {

// More than a link and a few lines of comments above it.
constexpr size_t kMaxLinkFile = 64 * 1024;

} // namespace

LinkFileText readLinkFile(const std::string &path) {
    LinkFileText file;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        file.exists = errno != ENOENT && errno != ENOTDIR;
        file.problem = std::strerror(errno);
        return file;
    }
    file.exists = true;
    struct stat info;
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        file.problem = "it is not a regular file";
        close(fd);
        return file;
    }
    char buffer[4096];
    while (file.text.size() < kMaxLinkFile) {
        ssize_t count = read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            file.problem = std::strerror(errno);
        if (count <= 0)
            break;
        file.text.append(buffer, static_cast<size_t>(count));
    }
    close(fd);
    return file;
}

std::optional<std::string> linkVariable() {
    const char *value = std::getenv("TRELVIK_LINK");
    return value ? std::optional<std::string>(value) : std::nullopt;
}

std::string linkFilePath() {
    std::string config = baseDirectory("XDG_CONFIG_HOME", ".config");
    return config.empty() ? std::string() : config + "/trelvik/link";
}

} // namespace rack
