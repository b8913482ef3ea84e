// Where the empty connection text's link comes from on POSIX systems: the
// environment and the user's link file.
#include "link_text.h"

#include "home_directory.h"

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

struct FileText {
    bool exists = false;
    std::string text;
    std::string problem; // why it cannot be read, when it exists
};

// A FIFO or device in the link file's place is not waited on.
FileText readLinkFile(const std::string &path) {
    FileText file;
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

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Why a link file whose text names no link names none.
std::string whyNoLink(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    if (trimmed(text).empty() && text.find('\n') == std::string_view::npos)
        return "it is empty";
    for (size_t start = 0; start < text.size();) {
        size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = trimmed(text.substr(start, end - start));
        if (line.empty())
            return start == 0 ? "its first line is blank"
                              : "the first line after its comments is blank";
        if (line.front() != '#')
            break;
        start = end + 1;
    }
    return "it holds only comments";
}

} // namespace

std::string linkInText(std::string_view text, bool skipComments) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    for (size_t start = 0; start < text.size();) {
        size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = trimmed(text.substr(start, end - start));
        if (!skipComments || line.empty() || line.front() != '#')
            return std::string(line);
        start = end + 1;
    }
    return {};
}

std::string linkFilePath() {
    std::string config = baseDirectory("XDG_CONFIG_HOME", ".config");
    return config.empty() ? std::string() : config + "/trelvik/link";
}

DefaultLink findDefaultLink() {
    if (const char *variable = std::getenv("TRELVIK_LINK")) {
        // Only its first line, as in the file; comments are a file's.
        if (std::string link = linkInText(variable, false); !link.empty())
            return {link, "TRELVIK_LINK", ""};
    }
    std::string path = linkFilePath();
    if (path.empty())
        return {"builtin", "the built-in rack: no TRELVIK_LINK and no home directory", ""};
    FileText file = readLinkFile(path);
    if (!file.exists)
        return {"builtin", "the built-in rack: no TRELVIK_LINK and no " + path, ""};
    if (!file.problem.empty())
        return {"", path, "the link file " + path + " cannot be read: " + file.problem};
    if (std::string link = linkInText(file.text, true); !link.empty())
        return {link, path, ""};
    return {"", path, "the link file " + path + " names no link: " + whyNoLink(file.text)};
}

std::string defaultLinkText() {
    return findDefaultLink().text;
}

} // namespace rack
