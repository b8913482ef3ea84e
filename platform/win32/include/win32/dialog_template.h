// A dialog template read out of its DLGTEMPLATE/DLGITEMTEMPLATE bytes into
// plain values, so that the dialog manager never walks the raw layout.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>
#include <vector>

namespace win32 {

// The predefined window classes, as a dialog template names them by ordinal
// (DLGITEMTEMPLATE's class field: 0xFFFF, then one of these).
enum PredefinedClassOrdinal : WORD {
    kButtonOrdinal = 0x0080,
    kEditOrdinal = 0x0081,
    kStaticOrdinal = 0x0082,
    kListBoxOrdinal = 0x0083,
    kScrollBarOrdinal = 0x0084,
    kComboBoxOrdinal = 0x0085,
};

// A name-or-ordinal field (sz_Or_Ord): 0xFFFF followed by an ordinal, or a
// zero-terminated UTF-16 string; an empty string means "none".
struct NameOrOrdinal {
    WORD ordinal = 0; // non-zero when the field was an ordinal
    std::u16string name;
    bool IsOrdinal() const { return ordinal != 0; }
};

struct DialogItem {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    WORD id = 0;               // 0xFFFF for "no identifier" (-1)
    NameOrOrdinal windowClass; // a PredefinedClassOrdinal, or a class name
    NameOrOrdinal text;
    std::vector<BYTE> creationData;
};

struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    NameOrOrdinal menu;
    NameOrOrdinal windowClass;
    std::u16string title;
    WORD pointSize = 0; // present only with DS_SETFONT
    std::u16string faceName;
    std::vector<DialogItem> items;
};

// Reads a plain (not extended) template of at most `size` bytes. On a
// truncated or malformed template it returns false and says why in *error;
// it never reads past data + size.
bool ParseDialogTemplate(const void *data, size_t size, DialogTemplate *out, std::string *error);

// The bytes from `data` to the end of the resource that holds it, when
// `data` points into a resource of a registered module; 0 otherwise.
size_t ResourceBytesFrom(const void *data);

} // namespace win32
