// The default link's sources on POSIX systems: the environment and
// $XDG_CONFIG_HOME/trelvik/link.
#include "link_file.h"
#include "link_text.h"

#include "home_directory.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rack {

// A FIFO or device in the link file's place is not waited on.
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
    const char *variable = std::getenv("TRELVIK_LINK");
    return variable ? std::optional<std::string>(variable) : std::nullopt;
}

std::string linkFilePath() {
    std::string config = baseDirectory("XDG_CONFIG_HOME", ".config");
    return config.empty() ? std::string() : config + "/trelvik/link";
}

} // namespace rack
