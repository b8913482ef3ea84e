// Where the empty connection text's link comes from on Windows: the
// environment and the user's link file, %LOCALAPPDATA%\trelvik\link.
#include "file_system.h"
#include "link_text.h"

#include <windows.h>

namespace rack {

namespace {

// A link file is a line or two; a larger one counts as none.
constexpr size_t kMaxLinkFile = 64 * 1024;

std::string environmentVariable(const wchar_t *name) {
    wchar_t buffer[kMaxLinkText + 1];
    DWORD length = GetEnvironmentVariableW(name, buffer, kMaxLinkText + 1);
    if (length == 0 || length > kMaxLinkText)
        return {};
    return fs::narrow(std::wstring(buffer, length));
}

std::string firstLine(const std::string &path) {
    std::string text;
    if (fs::readFile(path, kMaxLinkFile, text) != fs::ReadResult::Read)
        return {};
    std::string line = text.substr(0, text.find('\n'));
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    return line;
}

} // namespace

std::string linkFilePath() {
    return fs::localAppDataPath("link");
}

DefaultLink findDefaultLink() {
    return {"builtin", "the built-in rack, the only link on Windows", ""};
}

std::string defaultLinkText() {
    if (std::string link = environmentVariable(L"TRELVIK_LINK"); !link.empty())
        return link;
    if (std::string path = linkFilePath(); !path.empty()) {
        if (std::string line = firstLine(path); !line.empty())
            return line;
    }
    return "builtin";
}

} // namespace rack
