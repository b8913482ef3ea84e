#include "trace_file.h"

#include "file_system.h"

#include <windows.h>

namespace rack::trace_file {

namespace {

HANDLE openToAppend(const std::string &path) {
    // Shared for deleting too, so that another process can rename the file
    // aside while this one holds it.
    return CreateFileW(fs::wide(path).c_str(), FILE_APPEND_DATA,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

Appender::Appender(const std::string &path) {
    HANDLE file = openToAppend(path);
    if (file == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PATH_NOT_FOUND &&
        fs::makeParentDirectories(path))
        file = openToAppend(path);
    if (file == INVALID_HANDLE_VALUE)
        return;
    if (GetFileType(file) != FILE_TYPE_DISK) {
        CloseHandle(file);
        return;
    }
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

bool Appender::append(std::string_view text) const {
    // A handle with only FILE_APPEND_DATA writes at the end, as one piece.
    DWORD written = 0;
    return handle_ != -1 &&
           WriteFile(reinterpret_cast<HANDLE>(handle_), text.data(), DWORD(text.size()), &written,
                     nullptr) &&
           written == text.size();
}

std::optional<uint64_t> sizeOf(const std::string &path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(fs::wide(path).c_str(), GetFileExInfoStandard, &data))
        return std::nullopt;
    return (static_cast<uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool renameReplacing(const std::string &from, const std::string &to) {
    return MoveFileExW(fs::wide(from).c_str(), fs::wide(to).c_str(), MOVEFILE_REPLACE_EXISTING);
}

} // namespace rack::trace_file
