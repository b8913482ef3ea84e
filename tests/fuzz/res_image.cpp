// Any bytes as the program's compiled resource image: the image reader, then,
// for an image it takes, the resource functions over every record in it
// (FindResourceW by the record's own type and name, LoadResource,
// LockResource, SizeofResource), LoadIconW over its group icons and the
// dialog template parser over its dialogs, each within its resource.
#include "fuzz_check.h"

#include "win32/icons.h"
#include "win32/module_resources.h"
#include "win32/res_image.h"

#include <win32_host.h>
#include <windows.h>

#include <vector>

namespace {

constexpr WORD kDialog = 5, kGroupIcon = 14;

char16_t Upper(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

bool SameField(const win32::NameOrOrdinal &a, const win32::NameOrOrdinal &b) {
    if (a.ordinal != b.ordinal || a.name.size() != b.name.size())
        return false;
    for (size_t i = 0; i < a.name.size(); ++i) {
        if (Upper(a.name[i]) != Upper(b.name[i]))
            return false;
    }
    return true;
}

// The field as FindResourceW takes it; `text` holds a name's terminated copy.
LPCWSTR AsArgument(const win32::NameOrOrdinal &field, std::u16string *text) {
    if (field.IsOrdinal())
        return MAKEINTRESOURCEW(field.ordinal);
    *text = field.name;
    return text->c_str();
}

// FindResourceW reads a name that starts with '#' as a number.
bool ReadAsNumber(const win32::NameOrOrdinal &field) {
    return !field.IsOrdinal() && field.name[0] == u'#';
}

void CheckRecord(HMODULE module, const win32::ResourceRecord &record) {
    std::u16string nameText, typeText;
    LPCWSTR name = AsArgument(record.name, &nameText), type = AsArgument(record.type, &typeText);
    HRSRC found = FindResourceW(module, name, type);
    if (ReadAsNumber(record.name) || ReadAsNumber(record.type))
        return;
    // Another record of the same type and name (another language) may be
    // the one found.
    const win32::ResourceRecord *same = win32::RecordFrom(found);
    FUZZ_CHECK(same != nullptr);
    FUZZ_CHECK(SameField(same->type, record.type) && SameField(same->name, record.name));
    if (record.name.IsOrdinal()) {
        const std::string digits = "#" + std::to_string(record.name.ordinal);
        const std::u16string number(digits.begin(), digits.end());
        FUZZ_CHECK(FindResourceW(module, number.c_str(), type) == found);
    }
    const BYTE *data = static_cast<const BYTE *>(LockResource(LoadResource(module, found)));
    FUZZ_CHECK(data == same->data);
    FUZZ_CHECK(SizeofResource(module, found) == same->size);
    FUZZ_CHECK(win32::ResourceBytesFrom(data) == same->size);

    if (record.type.ordinal == kDialog) {
        win32::DialogTemplate dialog;
        std::string error;
        if (!win32::ParseDialogTemplate(data, win32::ResourceBytesFrom(data), &dialog, &error))
            FUZZ_CHECK(!error.empty());
    } else if (record.type.ordinal == kGroupIcon) {
        HICON icon = LoadIconW(module, name);
        if (icon != nullptr) {
            const win32::IconInfo *info = win32::IconInfoFrom(icon);
            FUZZ_CHECK(info != nullptr && !info->images.empty());
            for (const win32::IconImage &image : info->images)
                FUZZ_CHECK(FindResourceW(module, MAKEINTRESOURCEW(image.iconId), RT_ICON));
            FUZZ_CHECK(LoadIconW(module, name) == icon); // a shared icon
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::vector<win32::ResourceRecord> records;
    std::string error;
    if (!win32::ParseResImage(data, size, &records, &error)) {
        FUZZ_CHECK(records.empty() && !error.empty());
        return 0;
    }
    FUZZ_CHECK(error.empty());
    for (const win32::ResourceRecord &record : records)
        FUZZ_CHECK(record.data >= data && record.data + record.size <= data + size);

    // The input lives for this run only: it is forgotten before it goes.
    host::RegisterModuleResources(data, size);
    FUZZ_CHECK(win32::ModuleResourcesError().empty());
    HMODULE module = GetModuleHandleW(nullptr);
    for (const win32::ResourceRecord &record : records)
        CheckRecord(module, record);
    host::ForgetModuleResources();
    return 0;
}
