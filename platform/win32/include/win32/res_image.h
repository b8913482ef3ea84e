// The compiled resource image (.res) as the resource compiler writes it: a
// sequence of DWORD-aligned records, each a RESOURCEHEADER and its data,
// starting with an empty record that marks the format.
#pragma once

#include "win32/dialog_template.h"

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace win32 {

struct ResourceRecord {
    NameOrOrdinal type;
    NameOrOrdinal name;
    DWORD dataVersion = 0;
    WORD memoryFlags = 0;
    WORD language = 0;
    DWORD version = 0;
    DWORD characteristics = 0;
    const BYTE *data = nullptr; // points into the image
    DWORD size = 0;
};

// Reads every record of an image of `size` bytes. On a truncated or
// malformed image it returns false, says why in *error (with the offset of
// the faulty record) and leaves *records empty; it never reads past
// image + size.
bool ParseResImage(const void *image, size_t size, std::vector<ResourceRecord> *records,
                   std::string *error);

} // namespace win32
