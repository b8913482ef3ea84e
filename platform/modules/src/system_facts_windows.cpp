#include "system_facts.h"

#include "file_system.h"

#include <cstring>
#include <process.h>
#include <windows.h>

namespace rack::system {

namespace {

constexpr int kWin32ErrorBase = 0x40000000;

// The system's message for a Win32 code, in UTF-8, without the line break
// and full stop it ends with.
std::string win32ErrorText(DWORD code) {
    wchar_t buffer[512];
    DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                       buffer, sizeof buffer / sizeof buffer[0], nullptr);
    while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' ||
                          buffer[length - 1] == L' ' || buffer[length - 1] == L'.'))
        --length;
    if (length == 0)
        return "Windows error " + std::to_string(code);
    return fs::narrow(std::wstring(buffer, length));
}

} // namespace

int win32Error(unsigned long code) {
    return kWin32ErrorBase + static_cast<int>(code & 0x3fffffff);
}

bool isWin32Error(int error) {
    return error >= kWin32ErrorBase;
}

std::string errorText(int error) {
    if (isWin32Error(error))
        return win32ErrorText(static_cast<DWORD>(error - kWin32ErrorBase));
    char buffer[128];
    if (strerror_s(buffer, sizeof buffer, error) != 0)
        return "error " + std::to_string(error);
    return buffer;
}

std::optional<std::tm> localTime(std::time_t moment) {
    std::tm local{};
    if (localtime_s(&local, &moment) != 0)
        return std::nullopt;
    return local;
}

long processId() {
    return static_cast<long>(_getpid());
}

} // namespace rack::system
