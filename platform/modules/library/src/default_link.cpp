// Which link the empty connection text names: the rules, the same on every
// system; default_link_source.h reads what they are applied to.
#include "default_link_source.h"
#include "default_link.h"
#include "link_text.h"

#include <algorithm>

namespace rack {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Why a link file whose text names no link names none.
std::string whyNoLink(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    if (trimmed(text).empty() && text.find('\n') == std::string_view::npos)
        return "it is empty";
    for (size_t start = 0; start < text.size();) {
        size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = trimmed(text.substr(start, end - start));
        if (line.empty())
            return start == 0 ? "its first line is blank"
                              : "the first line after its comments is blank";
        if (line.front() != '#')
            break;
        start = end + 1;
    }
    return "it holds only comments";
}

} // namespace

std::string linkInText(std::string_view text, bool skipComments) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF")
        text.remove_prefix(3);
    for (size_t start = 0; start < text.size();) {
        size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = trimmed(text.substr(start, end - start));
        if (!skipComments || line.empty() || line.front() != '#')
            return std::string(line);
        start = end + 1;
    }
    return {};
}

DefaultLink findDefaultLink() {
    if (std::optional<std::string> variable = linkVariable()) {
        // Only its first line, as in the file; comments are a file's.
        if (std::string link = linkInText(*variable, false); !link.empty())
            return {link, "TRELVIK_LINK", ""};
    }
    std::string path = linkFilePath();
    if (path.empty())
        return {"builtin", "the built-in rack: no TRELVIK_LINK and no home directory", ""};
    LinkFileText file = readLinkFile(path);
    if (!file.exists)
        return {"builtin", "the built-in rack: no TRELVIK_LINK and no " + path, ""};
    if (!file.problem.empty())
        return {"", path, "the link file " + path + " cannot be read: " + file.problem};
    if (std::string link = linkInText(file.text, true); !link.empty())
        return {link, path, ""};
    return {"", path, "the link file " + path + " names no link: " + whyNoLink(file.text)};
}

std::string defaultLinkText() {
    return findDefaultLink().text;
}

} // namespace rack
