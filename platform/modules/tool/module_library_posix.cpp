// The module access library on POSIX systems: libdiroro.so beside the
// tool, or a library preloaded in its place.
#include "module_calls.h"
#include "module_library_calls.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace rack_tool {

namespace {

std::string privateTrace;

void removePrivateTrace() {
    if (!privateTrace.empty())
        unlink(privateTrace.c_str());
}

// dlopen looks a bare name up by its caller's RUNPATH, and under a sanitizer
// the caller is the sanitizer's interceptor, which has none: the library
// beside this program is then named by its own path. The bare name goes
// first, so that LD_LIBRARY_PATH can still put another library in its place.
void *openModuleLibrary() {
    if (void *handle = dlopen("libdiroro.so", RTLD_NOW | RTLD_LOCAL))
        return handle;
    std::string failure = dlerror();
    char self[4096];
    ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0) {
        std::string beside(self, static_cast<size_t>(length));
        beside.erase(beside.rfind('/') + 1);
        if (void *handle = dlopen((beside + "libdiroro.so").c_str(), RTLD_NOW | RTLD_LOCAL))
            return handle;
    }
    std::fprintf(stderr, "trelvik-rack: cannot load the module access library: %s\n",
                 failure.c_str());
    return nullptr;
}

} // namespace

std::string usePrivateTrace() {
    const char *directory = std::getenv("TMPDIR");
    std::string name =
        std::string(directory && *directory ? directory : "/tmp") + "/trelvik-rack-trace-XXXXXX";
    int fd = mkstemp(name.data());
    if (fd < 0)
        return {};
    close(fd);
    privateTrace = name;
    setenv("TRELVIK_TRACE", name.c_str(), 1);
    std::atexit(removePrivateTrace);
    return name;
}

bool findModuleLibrary(ModuleLibraryCalls &calls) {
    void *handle = nullptr;
    if (!dlsym(RTLD_DEFAULT, "uart_Open") && !(handle = openModuleLibrary()))
        return false;
    return calls.findAll([handle](const char *name) {
        // A library preloaded in its place (LD_PRELOAD) comes first.
        void *address = dlsym(RTLD_DEFAULT, name);
        return address || !handle ? address : dlsym(handle, name);
    });
}

} // namespace rack_tool
