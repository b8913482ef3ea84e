// Any bytes as a dialog template: read whole or refused with a reason,
// never a read outside the bytes given; and what is read, written out again
// as a resource compiler lays a template out, reads back the same.
#include "fuzz_check.h"

#include "win32/dialog_template.h"

#include <vector>

namespace {

class Writer {
public:
    template <typename T> void Put(T value) {
        const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&value);
        data.insert(data.end(), bytes, bytes + sizeof value);
    }
    void Text(const std::u16string &text) {
        for (char16_t unit : text)
            Put<uint16_t>(unit);
        Put<uint16_t>(0);
    }
    void Field(const win32::NameOrOrdinal &field) {
        if (field.IsOrdinal()) {
            Put<uint16_t>(0xFFFF);
            Put<uint16_t>(field.ordinal);
        } else {
            Text(field.name);
        }
    }
    void Align() {
        while (data.size() % 4 != 0)
            data.push_back(0);
    }
    std::vector<uint8_t> data;
};

std::vector<uint8_t> Written(const win32::DialogTemplate &dialog) {
    Writer out;
    out.Put(dialog.style);
    out.Put(dialog.exStyle);
    out.Put(static_cast<uint16_t>(dialog.items.size()));
    for (short value : {dialog.x, dialog.y, dialog.cx, dialog.cy})
        out.Put(value);
    out.Field(dialog.menu);
    out.Field(dialog.windowClass);
    out.Text(dialog.title);
    if (dialog.style & DS_SETFONT) {
        out.Put(dialog.pointSize);
        out.Text(dialog.faceName);
    }
    for (const win32::DialogItem &item : dialog.items) {
        out.Align();
        out.Put(item.style);
        out.Put(item.exStyle);
        for (short value : {item.x, item.y, item.cx, item.cy})
            out.Put(value);
        out.Put(item.id);
        out.Field(item.windowClass);
        out.Field(item.text);
        out.Put(
            static_cast<uint16_t>(item.creationData.empty() ? 0 : item.creationData.size() + 2));
        out.data.insert(out.data.end(), item.creationData.begin(), item.creationData.end());
    }
    return out.data;
}

bool SameField(const win32::NameOrOrdinal &a, const win32::NameOrOrdinal &b) {
    return a.ordinal == b.ordinal && a.name == b.name;
}

bool Same(const win32::DialogTemplate &a, const win32::DialogTemplate &b) {
    if (a.style != b.style || a.exStyle != b.exStyle || a.x != b.x || a.y != b.y || a.cx != b.cx ||
        a.cy != b.cy || !SameField(a.menu, b.menu) || !SameField(a.windowClass, b.windowClass) ||
        a.title != b.title || a.pointSize != b.pointSize || a.faceName != b.faceName ||
        a.items.size() != b.items.size())
        return false;
    for (size_t i = 0; i < a.items.size(); ++i) {
        const win32::DialogItem &x = a.items[i], &y = b.items[i];
        if (x.style != y.style || x.exStyle != y.exStyle || x.x != y.x || x.y != y.y ||
            x.cx != y.cx || x.cy != y.cy || x.id != y.id ||
            !SameField(x.windowClass, y.windowClass) || !SameField(x.text, y.text) ||
            x.creationData != y.creationData)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    win32::DialogTemplate dialog;
    std::string error;
    if (!win32::ParseDialogTemplate(data, size, &dialog, &error)) {
        FUZZ_CHECK(!error.empty());
        return 0;
    }
    FUZZ_CHECK(error.empty());
    const std::vector<uint8_t> bytes = Written(dialog);
    win32::DialogTemplate again;
    FUZZ_CHECK(win32::ParseDialogTemplate(bytes.data(), bytes.size(), &again, &error));
    FUZZ_CHECK(Same(again, dialog));
    return 0;
}
