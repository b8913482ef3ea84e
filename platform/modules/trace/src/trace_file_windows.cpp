#include "trace_file.h"

#include "file_system.h"
#include "system_facts.h"

#include <windows.h>

namespace rack::trace_file {

namespace {

HANDLE openToWrite(const std::string &path, DWORD access, DWORD disposition) {
    // Shared for deleting too, so that another process can rename the file
    // aside while this one holds it. A symbolic link or another reparse
    // point in the file's place is opened itself, not followed, and refused
    // below; a directory cannot be opened without FILE_FLAG_BACKUP_SEMANTICS.
    return CreateFileW(fs::wide(path).c_str(), access | FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// A file on a disk, not a directory, and no reparse point.
bool isRegularFile(HANDLE file) {
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
           (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
}

// The file at path as openToWrite opens it, its directories made if need
// be; only a regular file, else INVALID_HANDLE_VALUE.
HANDLE openRegular(const std::string &path, DWORD access, DWORD disposition) {
    HANDLE file = openToWrite(path, access, disposition);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PATH_NOT_FOUND &&
        fs::makeParentDirectories(path))
        file = openToWrite(path, access, disposition);
    if (file != INVALID_HANDLE_VALUE && !isRegularFile(file)) {
        CloseHandle(file);
        file = INVALID_HANDLE_VALUE;
    }
    return file;
}

// Which file a handle holds: its volume and its index there.
bool identity(HANDLE file, BY_HANDLE_FILE_INFORMATION &info) {
    return GetFileInformationByHandle(file, &info) != 0;
}

} // namespace

Appender::Appender(const std::string &path) {
    // Read as well, for its last byte; without FILE_WRITE_DATA every write
    // still goes to the end.
    HANDLE file = openRegular(path, FILE_APPEND_DATA | FILE_READ_DATA, OPEN_ALWAYS);
    if (file != INVALID_HANDLE_VALUE)
        handle_ = reinterpret_cast<intptr_t>(file);
}

Appender::~Appender() {
    if (handle_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

std::optional<uint64_t> Appender::size() const {
    LARGE_INTEGER size;
    if (handle_ == -1 || !GetFileSizeEx(reinterpret_cast<HANDLE>(handle_), &size))
        return std::nullopt;
    return static_cast<uint64_t>(size.QuadPart);
}

bool Appender::endsInsideLine() const {
    std::optional<uint64_t> bytes = size();
    if (!bytes || *bytes == 0)
        return false;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(*bytes - 1);
    at.OffsetHigh = static_cast<DWORD>((*bytes - 1) >> 32);
    char last = '\n';
    DWORD read = 0;
    return ReadFile(reinterpret_cast<HANDLE>(handle_), &last, 1, &read, &at) && read == 1 &&
           last != '\n';
}

size_t Appender::append(std::string_view text) const {
    // A handle with only FILE_APPEND_DATA writes at the end, as one piece.
    // A write that fails part way (a full disk) still says what it wrote.
    DWORD written = 0;
    if (handle_ == -1)
        return 0;
    WriteFile(reinterpret_cast<HANDLE>(handle_), text.data(), DWORD(text.size()), &written,
              nullptr);
    return written;
}

Reader::Reader(const std::string &path) {
    // Shared for deleting, as the writers share it: a rotation renames the
    // file aside while it is read here.
    HANDLE file =
        CreateFileW(fs::wide(path).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        missing_ = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        error_ = system::errorText(system::win32Error(error));
        return;
    }
    if (!isRegularFile(file)) {
        CloseHandle(file);
        error_ = "not a regular file (the library writes no trace there)";
        return;
    }
    handle_ = reinterpret_cast<intptr_t>(file);
}

Reader::~Reader() {
    if (handle_ != -1)
        CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

long long Reader::read(char *bytes, size_t size) {
    DWORD got = 0;
    if (!ReadFile(reinterpret_cast<HANDLE>(handle_), bytes, static_cast<DWORD>(size), &got,
                  nullptr))
        return -1;
    return got;
}

bool Reader::isAt(const std::string &path) const {
    HANDLE named = CreateFileW(fs::wide(path).c_str(), FILE_READ_ATTRIBUTES,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (named == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION held, there;
    const bool same = identity(reinterpret_cast<HANDLE>(handle_), held) && identity(named, there) &&
                      held.dwVolumeSerialNumber == there.dwVolumeSerialNumber &&
                      held.nFileIndexHigh == there.nFileIndexHigh &&
                      held.nFileIndexLow == there.nFileIndexLow;
    CloseHandle(named);
    return same;
}

bool rewrite(const std::string &path, std::string_view text) {
    HANDLE file = openRegular(path, GENERIC_WRITE, OPEN_ALWAYS);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    bool whole = SetEndOfFile(file) &&
                 WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr) &&
                 written == text.size();
    return CloseHandle(file) && whole;
}

std::optional<uint64_t> sizeOf(const std::string &path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(fs::wide(path).c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool renameReplacing(const std::string &from, const std::string &to) {
    const std::wstring source = fs::wide(from), target = fs::wide(to);
    if (MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING))
        return true;
    // A file open elsewhere, even shared for deleting, cannot be replaced
    // where the system keeps its name until the last handle goes (not
    // POSIX-style): it is renamed aside to a name of its own and deleted
    // there, which frees its name now and the file once its reader lets go.
    const DWORD error = GetLastError();
    if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION)
        return false;
    const std::wstring aside = target + L"." + std::to_wstring(GetCurrentProcessId()) + L"." +
                               std::to_wstring(GetTickCount64()) + L".old";
    if (!MoveFileExW(target.c_str(), aside.c_str(), 0))
        return false;
    DeleteFileW(aside.c_str());
    return MoveFileExW(source.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING);
}

} // namespace rack::trace_file
