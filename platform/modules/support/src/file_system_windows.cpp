// The rack's memory file operations through the Win32 file calls. Paths are
// kept as UTF-8 and widened for each call.
#include "file_system.h"

#include "temporary_name.h"

#include <windows.h>

#include <string>

namespace rack::fs {

namespace {

ReplaceObserver replaceObserver = nullptr;

void reached(ReplaceStep step) {
    if (replaceObserver)
        replaceObserver(step);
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

std::string baseName(const std::string &path) {
    size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

bool isMissing(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool writeAll(HANDLE file, std::string_view text) {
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

// A new file beside the one to replace, created for this replace alone.
HANDLE createTemporary(const std::string &path, std::string &temporary) {
    constexpr std::string_view kDigits =
        "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    unsigned long long seed = GetTickCount64() * 1000003ull + GetCurrentProcessId();
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        unsigned long long unique = seed + attempt * 7919ull;
        temporary = path;
        temporary.append(kTemporaryMarker);
        for (size_t i = 0; i < kTemporaryUniqueLength; ++i, unique /= kDigits.size())
            temporary += kDigits[unique % kDigits.size()];
        HANDLE file = CreateFileW(wide(temporary).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE || GetLastError() != ERROR_FILE_EXISTS)
            return file;
    }
    return INVALID_HANDLE_VALUE;
}

} // namespace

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

std::string localAppDataPath(const std::string &name) {
    WCHAR buffer[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", buffer, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    std::string base = narrow(std::wstring(buffer, length));
    // Like a relative XDG_STATE_HOME, a relative folder names no place.
    if (!isAbsolute(base))
        return {};
    return base + "\\trelvik\\" + name;
}

std::string defaultMemoryPath() {
    return localAppDataPath("rack.txt");
}

std::string userProfileDirectory() {
    return localAppDataPath("profiles");
}

ReadResult readFile(const std::string &path, size_t limit, std::string &text) {
    text.clear();
    std::wstring name = wide(path);
    DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return isMissing(GetLastError()) ? ReadResult::Missing : ReadResult::Unreadable;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return ReadResult::NotOurs;
    HANDLE file = CreateFileW(name.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return isMissing(GetLastError()) ? ReadResult::Missing : ReadResult::Unreadable;
    ReadResult result = ReadResult::Read;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        result = ReadResult::NotOurs;
    } else {
        char buffer[4096];
        for (;;) {
            DWORD count = 0;
            if (!ReadFile(file, buffer, sizeof buffer, &count, nullptr)) {
                result = ReadResult::Unreadable;
                break;
            }
            if (count == 0)
                break;
            if (text.size() + count > limit) {
                result = ReadResult::NotOurs;
                break;
            }
            text.append(buffer, count);
        }
    }
    CloseHandle(file);
    if (result != ReadResult::Read)
        text.clear();
    return result;
}

bool makeParentDirectories(const std::string &path) {
    std::string directory = parentDirectory(path);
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

ExclusiveLock::ExclusiveLock(const std::string &path, IfHeld ifHeld) {
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    // Without LOCKFILE_FAIL_IMMEDIATELY the call waits for the lock; the
    // system releases it when the process ends, however it ends.
    OVERLAPPED whole{};
    const DWORD flags =
        LOCKFILE_EXCLUSIVE_LOCK | (ifHeld == IfHeld::Fail ? LOCKFILE_FAIL_IMMEDIATELY : 0);
    if (!LockFileEx(file, flags, 0, 1, 0, &whole)) {
        heldElsewhere_ = GetLastError() == ERROR_LOCK_VIOLATION;
        CloseHandle(file);
        return;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
}

ExclusiveLock::~ExclusiveLock() {
    if (handle_ == -1)
        return;
    HANDLE file = reinterpret_cast<HANDLE>(handle_);
    OVERLAPPED whole{};
    UnlockFileEx(file, 0, 1, 0, &whole);
    CloseHandle(file);
}

std::string whyNotWritable(const std::string &path) {
    const std::string directory = parentDirectory(path);
    const DWORD folder = GetFileAttributesW(wide(directory).c_str());
    if (folder == INVALID_FILE_ATTRIBUTES)
        return isMissing(GetLastError()) ? "there is no folder " + directory
                                         : "the folder " + directory + " cannot be read";
    if (!(folder & FILE_ATTRIBUTE_DIRECTORY))
        return directory + " is not a folder";
    const DWORD file = GetFileAttributesW(wide(path).c_str());
    if (file != INVALID_FILE_ATTRIBUTES) {
        if (file & FILE_ATTRIBUTE_DIRECTORY)
            return "it is a folder";
        return file & FILE_ATTRIBUTE_READONLY ? "it is read-only" : std::string();
    }
    std::string probe;
    HANDLE made = createTemporary(path, probe);
    if (made == INVALID_HANDLE_VALUE)
        return "no file can be made in " + directory;
    CloseHandle(made);
    DeleteFileW(wide(probe).c_str());
    return {};
}

std::optional<std::string> writeBeside(const std::string &path, std::string_view text) {
    std::string temporary;
    HANDLE file = createTemporary(path, temporary);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    reached(ReplaceStep::TemporaryCreated);
    bool written = writeAll(file, text);
    if (written)
        reached(ReplaceStep::TemporaryWritten);
    written = written && FlushFileBuffers(file);
    written = CloseHandle(file) && written;
    if (!written) {
        DeleteFileW(wide(temporary).c_str());
        return std::nullopt;
    }
    reached(ReplaceStep::TemporaryFlushed);
    return temporary;
}

// Each move is written through (MOVEFILE_WRITE_THROUGH): nothing is left to
// flush.
void flushFolderOf(const std::string &) {}

bool replaceFile(const std::string &path, std::string_view text) {
    const std::optional<std::string> temporary = writeBeside(path, text);
    if (!temporary)
        return false;
    // The move is the moment of change; MOVEFILE_WRITE_THROUGH returns only
    // once it is on the disk.
    if (!MoveFileExW(wide(*temporary).c_str(), wide(path).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(wide(*temporary).c_str());
        return false;
    }
    reached(ReplaceStep::Renamed);
    return true;
}

bool overwriteInPlace(const std::string &path, uint64_t offset, std::string_view bytes) {
    // A reparse point in the file's place is opened itself, and refused.
    HANDLE file = CreateFileW(wide(path).c_str(), GENERIC_WRITE | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD written = 0;
    const bool whole =
        GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        offset + bytes.size() <=
            (static_cast<uint64_t>(info.nFileSizeHigh) << 32 | info.nFileSizeLow) &&
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, &at) &&
        written == bytes.size() && FlushFileBuffers(file);
    return CloseHandle(file) && whole;
}

bool appendToFile(const std::string &path, std::string_view bytes) {
    // A reparse point in the file's place is opened itself, and refused.
    HANDLE file = CreateFileW(wide(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION info;
    DWORD written = 0;
    const bool whole =
        GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
        (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
        WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
        written == bytes.size() && FlushFileBuffers(file);
    return CloseHandle(file) && whole;
}

void removeStaleTemporaries(const std::string &path) {
    std::string directory = parentDirectory(path);
    std::string fileName = baseName(path);
    std::string pattern = directory + "\\" + fileName;
    pattern.append(kTemporaryMarker).append("*");
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(wide(pattern).c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        // Only plain files of exactly the temporaries' names: a folder or a
        // link someone put there is theirs.
        std::string name = narrow(found.cFileName);
        if (isTemporaryName(name, fileName) &&
            !(found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)))
            DeleteFileW(wide(directory + "\\" + name).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

MoveResult moveWithoutReplacing(const std::string &from, const std::string &to) {
    // Without MOVEFILE_REPLACE_EXISTING the move never replaces what is there.
    if (MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_WRITE_THROUGH))
        return MoveResult::Moved;
    DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? MoveResult::NameTaken
                                                                       : MoveResult::Failed;
}

void observeReplaceSteps(ReplaceObserver observer) {
    replaceObserver = observer;
}

} // namespace rack::fs
