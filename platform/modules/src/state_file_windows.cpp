// The rack's memory file on Windows: the same file format and the same
// guarantees as on POSIX systems, through the Win32 file calls. Paths are
// kept as UTF-8 and widened for each call.
#include "state_file.h"

#include <windows.h>

#include <string>

namespace rack {

namespace {

// Far more than any rack's memory takes; a bigger file is not ours.
constexpr DWORD kMaxFileSize = 64 * 1024;

std::wstring wide(const std::string &text) {
    if (text.empty())
        return {};
    int length = MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0);
    std::wstring result(size_t(length > 0 ? length : 0), L'\0');
    if (length > 0)
        MultiByteToWideChar(CP_UTF8, 0, text.data(), int(text.size()), result.data(), length);
    return result;
}

std::string narrow(const std::wstring &text) {
    if (text.empty())
        return {};
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr,
                                     nullptr);
    std::string result(size_t(length > 0 ? length : 0), '\0');
    if (length > 0)
        WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), result.data(), length,
                            nullptr, nullptr);
    return result;
}

bool isSeparator(char c) {
    return c == '\\' || c == '/';
}

// "C:\x" and "\\server\share\x" are absolute; "x", "\x" and "C:x" are not.
bool isAbsolute(const std::string &path) {
    if (path.size() >= 3 && path[1] == ':' && isSeparator(path[2]))
        return true;
    return path.size() >= 2 && isSeparator(path[0]) && isSeparator(path[1]);
}

std::string parentDirectory(const std::string &path) {
    size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? "." : path.substr(0, separator);
}

// Every directory of the path that is missing, from the top down.
bool makeDirectories(const std::string &directory) {
    // The drive ("C:") or the share ("\\server\share") is never created.
    size_t start = 0;
    if (directory.size() >= 2 && directory[1] == ':')
        start = 3;
    else if (directory.size() >= 2 && isSeparator(directory[0]) && isSeparator(directory[1]))
        start = directory.find_first_of("\\/", directory.find_first_of("\\/", 2) + 1);
    for (size_t end = directory.find_first_of("\\/", start);;
         end = directory.find_first_of("\\/", end + 1)) {
        std::wstring prefix = wide(directory.substr(0, end));
        if (!CreateDirectoryW(prefix.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
        if (end == std::string::npos)
            break;
    }
    DWORD attributes = GetFileAttributesW(wide(directory).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

enum class ReadResult { Missing, Read, Failed };

ReadResult readSmallFile(const std::string &path, std::string &text) {
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        DWORD error = GetLastError();
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? ReadResult::Missing
                                                                              : ReadResult::Failed;
    }
    char buffer[4096];
    ReadResult result = ReadResult::Read;
    for (;;) {
        DWORD count = 0;
        if (!ReadFile(file, buffer, sizeof buffer, &count, nullptr) ||
            text.size() + count > kMaxFileSize) {
            result = ReadResult::Failed;
            break;
        }
        if (count == 0)
            break;
        text.append(buffer, count);
    }
    CloseHandle(file);
    return result;
}

bool writeAll(HANDLE file, const std::string &text) {
    size_t written = 0;
    while (written < text.size()) {
        DWORD count = 0;
        if (!WriteFile(file, text.data() + written, DWORD(text.size() - written), &count,
                       nullptr) ||
            count == 0)
            return false;
        written += count;
    }
    return true;
}

// Moves the file to a name that no earlier set-aside file holds. Without
// MOVEFILE_REPLACE_EXISTING the move never replaces a file that is there.
void setAside(const std::string &path) {
    std::wstring from = wide(path);
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = path + ".bad";
        if (attempt > 0)
            name += "." + std::to_string(attempt);
        if (MoveFileExW(from.c_str(), wide(name).c_str(), MOVEFILE_WRITE_THROUGH))
            return;
        DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS)
            return;
    }
}

// A new file beside the memory file, created for this save alone.
HANDLE createTemporary(const std::string &path, std::string &temporary) {
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temporary = path + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" +
                    std::to_string(GetTickCount64() + attempt);
        HANDLE file = CreateFileW(wide(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    return INVALID_HANDLE_VALUE;
}

} // namespace

std::string StateFile::defaultPath() {
    WCHAR buffer[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    std::string base = narrow(std::wstring(buffer, length));
    // Like a relative XDG_STATE_HOME, a relative folder names no place.
    if (!isAbsolute(base))
        return {};
    return base + "\\trelvik\\rack.txt";
}

StateFile::Contents StateFile::read(const Layout &layout) const {
    Contents contents{Status::Missing, factoryMemory(layout)};
    if (path_.empty())
        return contents;
    std::string text;
    switch (readSmallFile(path_, text)) {
    case ReadResult::Missing:
        return contents;
    case ReadResult::Failed:
        contents.status = Status::Malformed;
        return contents;
    case ReadResult::Read:
        break;
    }
    if (std::optional<RackMemory> memory = parseMemory(text, layout)) {
        contents = {Status::Loaded, std::move(*memory)};
    } else {
        contents.status = Status::Malformed;
    }
    return contents;
}

RackMemory StateFile::load(const Layout &layout) const {
    Contents contents = read(layout);
    if (contents.status == Status::Malformed)
        setAside(path_);
    return std::move(contents.memory);
}

bool StateFile::save(const RackMemory &memory, const Layout &layout) const {
    if (path_.empty())
        return false;
    if (!makeDirectories(parentDirectory(path_)))
        return false;

    std::string temporary;
    HANDLE file = createTemporary(path_, temporary);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool written = writeAll(file, formatMemory(memory, layout)) && FlushFileBuffers(file);
    written = CloseHandle(file) && written;
    // The move is the moment of change; MOVEFILE_WRITE_THROUGH returns only
    // once it is on the disk.
    if (!written || !MoveFileExW(wide(temporary).c_str(), wide(path_).c_str(),
                                 MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(wide(temporary).c_str());
        return false;
    }
    return true;
}

} // namespace rack
