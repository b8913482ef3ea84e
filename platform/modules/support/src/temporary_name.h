// The names of the temporary files a replace writes beside the file it
// replaces: the file's own name, ".tmp-", and six letters or digits.
#pragma once

#include <string>
#include <string_view>

namespace rack::fs {

inline constexpr std::string_view kTemporaryMarker = ".tmp-";
inline constexpr size_t kTemporaryUniqueLength = 6;

// Whether name (a name in the file's directory) is one of fileName's
// temporaries.
inline bool isTemporaryName(std::string_view name, std::string_view fileName) {
    if (name.size() != fileName.size() + kTemporaryMarker.size() + kTemporaryUniqueLength ||
        !name.starts_with(fileName) ||
        name.substr(fileName.size(), kTemporaryMarker.size()) != kTemporaryMarker)
        return false;
    for (char c : name.substr(fileName.size() + kTemporaryMarker.size())) {
        bool letterOrDigit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit)
            return false;
    }
    return true;
}

} // namespace rack::fs
