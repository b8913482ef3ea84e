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
    void *handle =
        dlsym(RTLD_DEFAULT, "uart_Open") ? nullptr : dlopen("libdiroro.so", RTLD_NOW | RTLD_LOCAL);
    if (!handle && !dlsym(RTLD_DEFAULT, "uart_Open")) {
        std::fprintf(stderr, "trelvik-rack: cannot load the module access library: %s\n",
                     dlerror());
        return false;
    }
    return calls.findAll([handle](const char *name) {
        // A library preloaded in its place (LD_PRELOAD) comes first.
        void *address = dlsym(RTLD_DEFAULT, name);
        return address || !handle ? address : dlsym(handle, name);
    });
}

} // namespace rack_tool
