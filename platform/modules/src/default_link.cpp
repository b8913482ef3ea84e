// Where the empty connection text's link comes from on POSIX systems: the
// environment and the user's link file.
#include "link_text.h"

#include "home_directory.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rack {

namespace {

// The first line of a small regular file; a FIFO or device in its place is
// not waited on and counts as no file.
std::string firstLine(const std::string &path) {
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return {};
    std::string line;
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        char buffer[kMaxLinkText + 1];
        ssize_t count;
        do {
            count = read(fd, buffer, sizeof buffer);
        } while (count < 0 && errno == EINTR);
        if (count > 0)
            line.assign(buffer, static_cast<size_t>(count));
    }
    close(fd);
    line = line.substr(0, line.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

} // namespace

std::string linkFilePath() {
    std::string config = baseDirectory("XDG_CONFIG_HOME", ".config");
    return config.empty() ? std::string() : config + "/trelvik/link";
}

std::string defaultLinkText() {
    if (const char *link = std::getenv("TRELVIK_LINK"); link && *link)
        return link;
    if (std::string path = linkFilePath(); !path.empty()) {
        if (std::string line = firstLine(path); !line.empty())
            return line;
    }
    return "builtin";
}

} // namespace rack
