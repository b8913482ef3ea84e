// Where the default link is read from on Windows: the environment and the
// user's link file, %LOCALAPPDATA%\trelvik\link.
#include "default_link_source.h"
#include "file_system.h"
#include "default_link.h"
#include "link_text.h"

#include <windows.h>

namespace rack {

namespace {

// A link and a few lines of comments; a larger file is refused.
constexpr size_t kMaxLinkFile = 64 * 1024;

std::string environmentVariable(const wchar_t *name) {
    wchar_t buffer[kMaxLinkText + 1];
    DWORD length = GetEnvironmentVariableW(name, buffer, kMaxLinkText + 1);
    if (length == 0 || length > kMaxLinkText)
        return {};
    return fs::narrow(std::wstring(buffer, length));
}

} // namespace

std::string linkFilePath() {
    return fs::localAppDataPath("link");
}

std::optional<std::string> linkVariable() {
    // Set but empty reads as length 0, as unset does: both name no link.
    std::string value = environmentVariable(L"TRELVIK_LINK");
    return value.empty() ? std::nullopt : std::optional<std::string>(value);
}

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
        file.problem = "it cannot be read";
        break;
    }
    return file;
}

} // namespace rack
