// Where the empty connection text's link comes from on Windows: always the
// built-in rack, which is all that DIRORO.dll holds there.
#include "link_text.h"

namespace rack {

std::string linkFilePath() {
    return {};
}

DefaultLink findDefaultLink() {
    return {"builtin", "the built-in rack, the only link on Windows", ""};
}

std::string defaultLinkText() {
    return "builtin";
}

} // namespace rack
