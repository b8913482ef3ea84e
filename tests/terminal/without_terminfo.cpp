// Runs a program on a machine with no terminfo database: in a user and mount
// namespace of its own, each directory ncurses searches is taken away. A
// directory that is there but empty still counts as a database, so its
// parent is replaced by a tmpfs holding the parent's other entries, bound in
// place. The mounts are system calls, not a process each: the parents hold
// hundreds of entries. Exits with 77 when the machine gives no such
// namespace or a mount fails.
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <string>

namespace {

constexpr int kNoNamespace = 77;

[[noreturn]] void GiveUp(const char *what) {
    std::perror(what);
    std::_Exit(kNoNamespace);
}

void WriteFile(const char *path, const std::string &text) {
    int fd = ::open(path, O_WRONLY);
    if (fd < 0 || ::write(fd, text.data(), text.size()) != ssize_t(text.size()))
        GiveUp(path);
    ::close(fd);
}

void Hide(const std::string &dir) {
    std::string parent = dir.substr(0, dir.rfind('/'));
    std::string name = dir.substr(dir.rfind('/') + 1);
    if (parent.empty())
        GiveUp(dir.c_str());
    char copy[] = "/tmp/without-terminfo-XXXXXX";
    if (!::mkdtemp(copy) || ::mount("none", copy, "tmpfs", 0, nullptr) != 0)
        GiveUp("tmpfs");
    DIR *entries = ::opendir(parent.c_str());
    if (!entries)
        GiveUp(parent.c_str());
    while (dirent *e = ::readdir(entries)) {
        std::string b = e->d_name;
        if (b == "." || b == ".." || b == name)
            continue;
        std::string from = parent + "/" + b, to = std::string(copy) + "/" + b;
        struct stat st;
        if (::lstat(from.c_str(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            char target[PATH_MAX];
            ssize_t n = ::readlink(from.c_str(), target, sizeof target - 1);
            if (n < 0)
                GiveUp(from.c_str());
            target[n] = '\0';
            if (::symlink(target, to.c_str()) != 0)
                GiveUp(to.c_str());
            continue;
        }
        bool isDir = S_ISDIR(st.st_mode);
        int made = isDir ? ::mkdir(to.c_str(), 0755)
                         : ::close(::open(to.c_str(), O_CREAT | O_WRONLY, 0644));
        if (made != 0 || ::mount(from.c_str(), to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            GiveUp(from.c_str());
    }
    ::closedir(entries);
    if (::mount(copy, parent.c_str(), nullptr, MS_MOVE, nullptr) != 0)
        GiveUp(parent.c_str());
    ::rmdir(copy);
}

} // namespace

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fputs("usage: without_terminfo PROGRAM [ARG]...\n", stderr);
        return 2;
    }
    uid_t uid = ::getuid();
    gid_t gid = ::getgid();
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        GiveUp("unshare");
    WriteFile("/proc/self/setgroups", "deny");
    WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
    WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        GiveUp("private mounts");
    for (const char *searched :
         {"/etc/terminfo", "/lib/terminfo", "/usr/lib/terminfo", "/usr/share/terminfo"}) {
        char real[PATH_MAX];
        struct stat st;
        if (::realpath(searched, real) && ::stat(real, &st) == 0 && S_ISDIR(st.st_mode))
            Hide(real);
    }
    ::unsetenv("TERMINFO");
    ::unsetenv("TERMINFO_DIRS");
    ::setenv("HOME", "/nonexistent", 1);
    ::execv(argv[1], argv + 1);
    GiveUp(argv[1]);
}
