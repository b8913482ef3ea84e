// The twelve functions of a module access library loaded at run time, each
// found by its exported name, as the program finds them. The names come from
// the one list the library's exports are made from.
#pragma once

#include "module_operations.h"

#include <ModuleAccess.h>

namespace rack {

// One pointer per function, named as the function it points to.
struct ModuleFunctions {
#define TRELVIK_MODULE_FUNCTION(name) decltype(&::name) name = nullptr;
    TRELVIK_MODULE_OPERATIONS(TRELVIK_MODULE_FUNCTION)
#undef TRELVIK_MODULE_FUNCTION
};

// Fills in all twelve through `lookup` (a name to the address it has, or
// null); when one is missing, false and `functions` left as it was, so that
// no half of a library is ever called.
template <typename Lookup> bool findModuleFunctions(ModuleFunctions &functions, Lookup lookup) {
    ModuleFunctions found;
    bool all = true;
#define TRELVIK_MODULE_FUNCTION(name)                                                              \
    found.name = reinterpret_cast<decltype(found.name)>(lookup(#name));                            \
    all = all && found.name != nullptr;
    TRELVIK_MODULE_OPERATIONS(TRELVIK_MODULE_FUNCTION)
#undef TRELVIK_MODULE_FUNCTION
    if (all)
        functions = found;
    return all;
}

} // namespace rack
