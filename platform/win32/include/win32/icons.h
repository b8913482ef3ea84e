// What an icon handle from LoadIconW stands for: the group icon resource it
// was loaded from and the images of that group.
#pragma once

#include "win32/dialog_template.h"

#include <windows.h>

#include <vector>

namespace win32 {

struct IconImage {
    int width = 0, height = 0; // pixels; 256 where the directory says 0
    BYTE colorCount = 0;       // 0 for 256 colours or more
    WORD planes = 0;
    WORD bitCount = 0;
    WORD iconId = 0; // the RT_ICON resource that holds the image
    DWORD bytes = 0; // the size of that resource
};

struct IconInfo {
    NameOrOrdinal group; // the RT_GROUP_ICON resource
    std::vector<IconImage> images;
};

// The icon behind a handle that LoadIconW returned, or nullptr for any other
// value.
const IconInfo *IconInfoFrom(HICON icon);

// Drops every loaded icon, with the module's resources they were read from.
void ForgetIcons();

} // namespace win32
