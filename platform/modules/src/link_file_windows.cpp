// The default link's sources on Windows: the process's environment and
// %LOCALAPPDATA%\trelvik\link.
#include "file_system.h"
#include "link_file.h"
#include "link_text.h"

#include <windows.h>

namespace rack {

LinkFileText readLinkFile(const std::string &path) {
    LinkFileText file;
    switch (fs::readFile(path, kMaxLinkFile, file.text)) {
    case fs::ReadResult::Read:
        file.exists = true;
        break;
    case fs::ReadResult::Missing:
        break;
    case fs::ReadResult::NotOurs:
        file.exists = true;
        file.problem = "it is not a regular file, or larger than 64 KiB";
        break;
    case fs::ReadResult::Unreadable:
        file.exists = true;
        file.problem = "it cannot be opened or read just now";
        break;
    }
    return file;
}

// The environment block itself, where SetEnvironmentVariable changes it; the
// C runtime's copy is taken once, at the program's start.
std::optional<std::string> linkVariable() {
    std::wstring value(256, L'\0');
    for (;;) {
        SetLastError(0);
        DWORD length = GetEnvironmentVariableW(L"TRELVIK_LINK", value.data(),
                                               static_cast<DWORD>(value.size()));
        if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND)
            return std::nullopt;
        if (length < value.size()) {
            value.resize(length);
            return fs::narrow(value);
        }
        value.resize(length); // the size it needs, its terminator included
    }
}

std::string linkFilePath() {
    return fs::localAppDataPath("link");
}

} // namespace rack
