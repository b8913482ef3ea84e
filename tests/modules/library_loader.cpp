#include "library_loader.h"
#include "test_support.h"

#include <dlfcn.h>

namespace rack_test {

int withLibrary(const std::function<int(const ModuleAccess &)> &body) {
    void *library = dlopen(DIRORO_PATH, RTLD_NOW | RTLD_LOCAL);
    ModuleAccess f;
    if (!library ||
        !rack::findModuleFunctions(f, [library](const char *name) { return dlsym(library, name); }))
        return 100;
    return body(f);
}

int Transcript::finish() {
    WriteFile(path_, text_.str());
    return 0;
}

} // namespace rack_test
