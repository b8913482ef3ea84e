// The program's module and its registered resources, as the resource
// functions, the icon loader and the dialog manager see them.
#pragma once

#include "win32/res_image.h"

#include <windows.h>

#include <string>

namespace win32 {

// Why the last host::RegisterModuleResources refused its image, or empty
// when it took it. A refused image registers nothing: the module keeps the
// resources it had. Nothing is printed, since the terminal belongs to the
// dialog; the process entry point may report it before the screen starts.
std::string ModuleResourcesError();

// The module of the running program: GetModuleHandleW(NULL).
HMODULE ProgramModule();

// The record behind a handle that FindResourceW returned, or nullptr.
const ResourceRecord *RecordFrom(HRSRC resource);

} // namespace win32
