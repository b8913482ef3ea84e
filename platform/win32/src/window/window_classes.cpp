// The window classes a dialog template may name, registered in one place: a
// new control is its own file, with its class, and one line here.
#include "window/window_internal.h"

#include <iterator>

namespace win32 {

namespace {

const WindowClass *const kRegisteredClasses[] = {
    &kButtonClass,
    &kEditClass,
    &kStaticClass,
    &kComboBoxClass,
};

// Class names compare without regard to case, as Win32 compares them.
bool SameName(const std::u16string &name, const char *ascii) {
    size_t i = 0;
    for (; ascii[i]; ++i) {
        if (i >= name.size())
            return false;
        char16_t c = name[i];
        if (c >= u'a' && c <= u'z')
            c = char16_t(c - u'a' + u'A');
        if (c != char16_t(ascii[i]))
            return false;
    }
    return i == name.size();
}

} // namespace

const WindowClass *FindWindowClass(const NameOrOrdinal &cls) {
    for (const WindowClass *c : kRegisteredClasses) {
        if (cls.IsOrdinal() ? cls.ordinal == c->ordinal : SameName(cls.name, c->name))
            return c;
    }
    return nullptr;
}

} // namespace win32
