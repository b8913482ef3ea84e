#include "library_loader.h"
#include "test_support.h"

#include <dlfcn.h>

namespace rack_test {

namespace {

template <typename Function> bool find(void *library, const char *name, Function &function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

} // namespace

int withLibrary(const std::function<int(const ModuleAccess &)> &body) {
    void *library = dlopen(DIRORO_PATH, RTLD_NOW | RTLD_LOCAL);
    ModuleAccess f{};
    if (!library || !find(library, "uart_Open", f.open) || !find(library, "uart_Close", f.close) ||
        !find(library, "qel_WriteAO", f.writeAO) || !find(library, "qel_ReadAO", f.readAO) ||
        !find(library, "qel_WriteModulePowerOnValueAO", f.writePowerOn) ||
        !find(library, "qel_ReadModulePowerOnValueAO", f.readPowerOn) ||
        !find(library, "qel_WriteModuleSafeValueAO", f.writeSafe) ||
        !find(library, "qel_ReadModuleSafeValueAO", f.readSafe) ||
        !find(library, "qel_SetModuleWDTConfig", f.setWDT) ||
        !find(library, "qel_GetModuleWDTConfig", f.getWDT) ||
        !find(library, "qel_ResetModuleWDT", f.resetWDT) ||
        !find(library, "qel_RefreshModuleWDT", f.refreshWDT))
        return 100;
    return body(f);
}

int Transcript::finish() {
    WriteFile(path_, text_.str());
    return 0;
}

} // namespace rack_test
