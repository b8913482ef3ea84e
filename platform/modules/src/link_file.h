// The default link's two sources as this operating system keeps them: the
// TRELVIK_LINK variable and the user's link file (linkFilePath()).
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace rack {

// More than a link and a few lines of comments above it.
inline constexpr size_t kMaxLinkFile = 64 * 1024;

struct LinkFileText {
    bool exists = false;
    std::string text;    // at most kMaxLinkFile bytes of it
    std::string problem; // why it cannot be read, when it exists
};

// A FIFO or device in the link file's place is not waited on.
LinkFileText readLinkFile(const std::string &path);

// TRELVIK_LINK's text; nothing when it is not set.
std::optional<std::string> linkVariable();

} // namespace rack
