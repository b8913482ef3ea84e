// The module access library on Windows: DIRORO.dll, found as the program
// finds it (beside the tool first).
#include "file_system.h"
#include "loaded_library.h"
#include "system_facts.h"

#include <cstdio>
#include <cstdlib>
#include <windows.h>

namespace rack_tool {

namespace {

std::wstring privateTrace;

// The private trace and the lock its appends take beside it.
void removePrivateTrace() {
    if (privateTrace.empty())
        return;
    DeleteFileW(privateTrace.c_str());
    DeleteFileW((privateTrace + L".lock").c_str());
}

} // namespace

std::string usePrivateTrace() {
    wchar_t directory[MAX_PATH + 1], name[MAX_PATH + 1];
    if (!GetTempPathW(MAX_PATH + 1, directory) || !GetTempFileNameW(directory, L"trk", 0, name))
        return {};
    privateTrace = name;
    // The library reads it through the C runtime they share.
    _wputenv_s(L"TRELVIK_TRACE", name);
    std::atexit(removePrivateTrace);
    return rack::fs::narrow(privateTrace);
}

void emptyPrivateTrace() {
    HANDLE file = CreateFileW(privateTrace.c_str(), GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
}

std::function<void *(const char *)> moduleLibraryLookup() {
    HMODULE module = LoadLibraryW(L"DIRORO.dll");
    if (!module) {
        std::fprintf(stderr, "trelvik-rack: cannot load the module access library DIRORO.dll: %s\n",
                     rack::system::errorText(rack::system::win32Error(GetLastError())).c_str());
        return {};
    }
    return [module](const char *name) {
        return reinterpret_cast<void *>(GetProcAddress(module, name));
    };
}

} // namespace rack_tool
