// The few facts about the running system that the library's words need,
// each operating system supplying them in a file of its own.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace rack::system {

// The text of an errno value, as strerror gives it.
std::string errorText(int error);

#ifdef _WIN32
// A Win32 or Winsock error code (GetLastError, WSAGetLastError) carried where
// an errno value is expected, above every errno and libmodbus code;
// errorText gives the system's own words for it (FormatMessage).
int win32Error(unsigned long code);
bool isWin32Error(int error);
#endif
// The moment in the local time zone; nothing if it cannot be converted.
std::optional<std::tm> localTime(std::time_t moment);
// This process's id.
long processId();

} // namespace rack::system
