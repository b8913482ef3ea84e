// The module access library as module_calls.cpp reaches it: its twelve
// functions, found by each system's loader (loaded_library_*.cpp), and the
// trace through which each call's reason comes back.
#pragma once

#include "module_functions.h"
#include "reason_trace.h"

#include <functional>

namespace rack_tool {

struct LoadedLibrary {
    rack::ModuleFunctions functions;
    ReasonTrace trace;
};

// The one library of the process, which loadModuleLibrary() fills in.
extern LoadedLibrary library;

// Each system's part of loadModuleLibrary(): the library loaded, and how
// its functions are found by name; empty, with one line on stderr, when it
// cannot be loaded.
std::function<void *(const char *name)> moduleLibraryLookup();

} // namespace rack_tool
