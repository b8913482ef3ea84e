// Preloaded into a program: each flush to disk (fsync, fdatasync) and each
// rename is written, as one line with absolute paths, to the file FLUSH_LOG
// names, before the call is made:
//   flush PATH
//   rename FROM TO
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

void Log(const std::string &line) {
    const char *log = std::getenv("FLUSH_LOG");
    if (log == nullptr)
        return;
    int saved = errno;
    int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd >= 0) {
        std::string text = line + "\n";
        [[maybe_unused]] ssize_t ignored = ::write(fd, text.data(), text.size());
        ::close(fd);
    }
    errno = saved;
}

std::string PathOfFd(int fd) {
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = ::readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, size_t(n)) : "?";
}

// `name` relative to the directory `dirFd` (or the working directory), made
// absolute through its parent, which exists whether or not `name` does.
std::string Absolute(int dirFd, const char *name) {
    std::string path = name;
    if (path.empty() || path[0] != '/') {
        std::string base;
        if (dirFd == AT_FDCWD) {
            char cwd[PATH_MAX];
            base = ::getcwd(cwd, sizeof cwd) ? cwd : "?";
        } else {
            base = PathOfFd(dirFd);
        }
        path = base + "/" + path;
    }
    size_t slash = path.find_last_of('/');
    std::string parent = slash == 0 ? "/" : path.substr(0, slash);
    char resolved[PATH_MAX];
    if (::realpath(parent.c_str(), resolved) != nullptr)
        return std::string(resolved) + path.substr(slash);
    return path;
}

template <typename F> F Next(const char *name) {
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" {

int fsync(int fd) {
    Log("flush " + PathOfFd(fd));
    return Next<int (*)(int)>("fsync")(fd);
}

int fdatasync(int fd) {
    Log("flush " + PathOfFd(fd));
    return Next<int (*)(int)>("fdatasync")(fd);
}

int rename(const char *from, const char *to) {
    Log("rename " + Absolute(AT_FDCWD, from) + " " + Absolute(AT_FDCWD, to));
    return Next<int (*)(const char *, const char *)>("rename")(from, to);
}

int renameat(int fromDir, const char *from, int toDir, const char *to) {
    Log("rename " + Absolute(fromDir, from) + " " + Absolute(toDir, to));
    return Next<int (*)(int, const char *, int, const char *)>("renameat")(fromDir, from, toDir,
                                                                           to);
}

int renameat2(int fromDir, const char *from, int toDir, const char *to, unsigned flags) {
    Log("rename " + Absolute(fromDir, from) + " " + Absolute(toDir, to));
    return Next<int (*)(int, const char *, int, const char *, unsigned)>("renameat2")(
        fromDir, from, toDir, to, flags);
}

} // extern "C"
