#include "system_facts.h"

#include "file_system.h"

#include <winsock2.h> // ahead of windows.h, which would bring the older winsock.h

#include <cerrno>
#include <cstring>
#include <process.h>
#include <windows.h>

namespace rack::system {

namespace {

constexpr int kWin32ErrorBase = 0x40000000;

// The system's message for a Win32 code, in UTF-8, without the line break
// and full stop it ends with.
std::string win32ErrorText(DWORD code, const char *fallback = nullptr) {
    wchar_t buffer[512];
    DWORD length =
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                       buffer, sizeof buffer / sizeof buffer[0], nullptr);
    while (length > 0 && (buffer[length - 1] == L'\r' || buffer[length - 1] == L'\n' ||
                          buffer[length - 1] == L' ' || buffer[length - 1] == L'.'))
        --length;
    if (length == 0)
        return fallback ? fallback : "Windows error " + std::to_string(code);
    return fs::narrow(std::wstring(buffer, length));
}

// The errno values of the sockets' kind, which the C runtime has no words
// for, as the Winsock errors they stand for; the words where the system has
// none for them either.
struct SocketError {
    int error;
    DWORD code;
    const char *words;
};
constexpr SocketError kSocketErrors[] = {
    {ETIMEDOUT, WSAETIMEDOUT, "Connection timed out"},
    {ECONNREFUSED, WSAECONNREFUSED, "Connection refused"},
    {ECONNRESET, WSAECONNRESET, "Connection reset by peer"},
    {ECONNABORTED, WSAECONNABORTED, "Connection aborted"},
    {ENOTCONN, WSAENOTCONN, "Transport endpoint is not connected"},
    {EINPROGRESS, WSAEINPROGRESS, "Operation now in progress"},
    {EWOULDBLOCK, WSAEWOULDBLOCK, "Resource temporarily unavailable"},
    {EHOSTUNREACH, WSAEHOSTUNREACH, "No route to host"},
    {ENETUNREACH, WSAENETUNREACH, "Network is unreachable"},
    {EADDRINUSE, WSAEADDRINUSE, "Address already in use"},
};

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
    for (const SocketError &socket : kSocketErrors) {
        if (socket.error == error)
            return win32ErrorText(socket.code, socket.words);
    }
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
