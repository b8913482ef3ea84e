// What the default link is chosen from, as each system provides it: the
// TRELVIK_LINK variable and the user's link file.
#pragma once

#include <optional>
#include <string>

namespace rack {

// TRELVIK_LINK's value; nothing when it is not set.
std::optional<std::string> linkVariable();

struct LinkFileText {
    bool exists = false;
    std::string text;
    std::string problem; // why it cannot be read, when it exists
};
// The link file's text, read without waiting on a FIFO or device in its
// place (which exists but cannot be read).
LinkFileText readLinkFile(const std::string &path);

} // namespace rack
