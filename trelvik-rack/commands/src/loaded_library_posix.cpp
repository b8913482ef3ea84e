// The module access library on POSIX systems: libdiroro.so beside the
// tool, or a library preloaded in its place.
#include "loaded_library.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>
#include <vector>

namespace rack_tool {

namespace {

std::string privateTrace;

// The private trace and the lock its appends take beside it.
void removePrivateTrace() {
    if (privateTrace.empty())
        return;
    unlink(privateTrace.c_str());
    unlink((privateTrace + ".lock").c_str());
}

std::string besideTheTool(const std::string &name) {
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return name;
    std::string directory(path, static_cast<size_t>(length));
    return directory.substr(0, directory.rfind('/') + 1) + name;
}

} // namespace

std::string usePrivateTrace() {
    // TMPDIR when the user names one; otherwise memory (/dev/shm) ahead of
    // /tmp, which may be on the disk that is full.
    const char *chosen = std::getenv("TMPDIR");
    const std::vector<std::string> places = chosen && *chosen
                                                ? std::vector<std::string>{chosen}
                                                : std::vector<std::string>{"/dev/shm", "/tmp"};
    for (const std::string &directory : places) {
        std::string name = directory + "/trelvik-rack-trace-XXXXXX";
        int fd = mkstemp(name.data());
        if (fd < 0)
            continue;
        close(fd);
        privateTrace = name;
        setenv("TRELVIK_TRACE", name.c_str(), 1);
        std::atexit(removePrivateTrace);
        return name;
    }
    return {};
}

void emptyPrivateTrace() {
    [[maybe_unused]] int ignored = truncate(privateTrace.c_str(), 0);
}

std::function<void *(const char *)> moduleLibraryLookup() {
    // A library preloaded in its place (LD_PRELOAD) is used as it is.
    void *handle = nullptr;
    if (!dlsym(RTLD_DEFAULT, "uart_Open")) {
        handle = dlopen("libdiroro.so", RTLD_NOW | RTLD_LOCAL);
        // Beside the tool, named in full: a sanitizer's dlopen looks in its
        // own runtime's search path, not the tool's.
        if (!handle)
            handle = dlopen(besideTheTool("libdiroro.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            std::fprintf(stderr, "trelvik-rack: cannot load the module access library: %s\n",
                         dlerror());
            return {};
        }
    }
    return [handle](const char *name) {
        // A library preloaded in its place (LD_PRELOAD) comes first.
        void *address = dlsym(RTLD_DEFAULT, name);
        return address || !handle ? address : dlsym(handle, name);
    };
}

} // namespace rack_tool
