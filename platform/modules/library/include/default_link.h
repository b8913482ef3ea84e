// The link that the empty link text stands for: what the program gets when
// it opens a link without naming one, read from the environment or the
// user's link file.
#pragma once

#include <string>
#include <string_view>

namespace rack {

// The link the empty text stands for, and where it came from: $TRELVIK_LINK
// when it holds anything but blanks; else the link file
// ($XDG_CONFIG_HOME/trelvik/link, default ~/.config/trelvik/link), whose
// first line that is not a comment (# ...) names the link; else, when there
// is no link file, the built-in rack. Surrounding blanks and a UTF-8 byte
// order mark are ignored in both. A link file that exists but names no link
// (empty, a blank first line, only comments, not a readable regular file)
// gives no link and the reason, never the built-in rack.
struct DefaultLink {
    std::string text;    // empty when refused
    std::string source;  // "TRELVIK_LINK", the link file's path, or why it is builtin
    std::string refusal; // why there is no link, when text is empty
};
DefaultLink findDefaultLink();

// findDefaultLink()'s text: empty when the link file names no link.
std::string defaultLinkText();

// The link file findDefaultLink() reads; empty if there is no home.
std::string linkFilePath();

// The link in a link file's or TRELVIK_LINK's text, as above; empty when
// it names none.
std::string linkInText(std::string_view text, bool skipComments);

} // namespace rack
