// The module's resource table and the Win32 resource functions over it:
// GetModuleHandleW, FindResourceW, LoadResource, LockResource,
// SizeofResource, and the dialog manager's bounds look-up.
#include "win32/module_resources.h"

#include "win32/icons.h"

#include <win32_host.h>

#include <deque>

namespace win32 {

namespace {

struct Registry {
    // Every record ever registered, so that handles stay valid when a later
    // image replaces the module's resources; HRSRC is an index into it + 1.
    std::deque<ResourceRecord> records;
    size_t currentBegin = 0, currentEnd = 0; // the module's present resources
    std::string error;
};

// Reached during static initialisation by the embedded resources, so it is
// built on first use.
Registry &TheRegistry() {
    static Registry registry;
    return registry;
}

HINSTANCE__ theModule{};

constexpr WORD kLangNeutral = 0;

char16_t UpperAscii(char16_t c) {
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// A name or type as FindResourceW takes it: an integer resource, "#123" for
// the same, or a string compared without regard to case, as the resource
// compiler upper-cases names. Only ASCII letters are folded.
struct Key {
    bool valid = true;
    WORD ordinal = 0;
    std::u16string name;
};

Key KeyFrom(LPCWSTR text) {
    Key key;
    if (IS_INTRESOURCE(text)) {
        key.ordinal = static_cast<WORD>(reinterpret_cast<ULONG_PTR>(text));
        key.valid = key.ordinal != 0;
        return key;
    }
    if (text[0] == u'#') {
        unsigned value = 0;
        const WCHAR *p = text + 1;
        for (; *p >= u'0' && *p <= u'9' && value <= 0xFFFF; ++p)
            value = value * 10 + (*p - u'0');
        key.ordinal = static_cast<WORD>(value);
        key.valid = p != text + 1 && *p == 0 && value != 0 && value <= 0xFFFF;
        return key;
    }
    for (const WCHAR *p = text; *p != 0; ++p)
        key.name.push_back(UpperAscii(*p));
    key.valid = !key.name.empty();
    return key;
}

bool Matches(const Key &key, const NameOrOrdinal &field) {
    if (key.ordinal != 0)
        return field.ordinal == key.ordinal;
    if (field.IsOrdinal() || field.name.size() != key.name.size())
        return false;
    for (size_t i = 0; i < key.name.size(); ++i) {
        if (UpperAscii(field.name[i]) != key.name[i])
            return false;
    }
    return true;
}

bool IsProgramModule(HMODULE module) {
    return module == nullptr || module == &theModule;
}

} // namespace

std::string ModuleResourcesError() {
    return TheRegistry().error;
}

HMODULE ProgramModule() {
    return &theModule;
}

const ResourceRecord *RecordFrom(HRSRC resource) {
    const Registry &registry = TheRegistry();
    const ULONG_PTR index = reinterpret_cast<ULONG_PTR>(resource);
    if (index == 0 || index > registry.records.size())
        return nullptr;
    return &registry.records[index - 1];
}

size_t ResourceBytesFrom(const void *data) {
    // The bytes from `data` to the end of the resource that holds it, so
    // that a parser given a pointer into a resource stays inside it.
    const BYTE *p = static_cast<const BYTE *>(data);
    for (const ResourceRecord &record : TheRegistry().records) {
        if (p >= record.data && p < record.data + record.size)
            return static_cast<size_t>(record.data + record.size - p);
    }
    return 0;
}

} // namespace win32

void host::RegisterModuleResources(const void *image, size_t size) {
    win32::Registry &registry = win32::TheRegistry();
    std::vector<win32::ResourceRecord> records;
    if (!win32::ParseResImage(image, size, &records, &registry.error))
        return;
    registry.currentBegin = registry.records.size();
    registry.records.insert(registry.records.end(), records.begin(), records.end());
    registry.currentEnd = registry.records.size();
}

void host::ForgetModuleResources() {
    win32::TheRegistry() = win32::Registry{};
    win32::ForgetIcons();
}

extern "C" HMODULE WINAPI GetModuleHandleW(LPCWSTR lpModuleName) {
    // The program is the only module.
    return lpModuleName == nullptr ? &win32::theModule : nullptr;
}

// Of the resources with this type and name, the language-neutral one is
// taken first, as FindResource asks for LANG_NEUTRAL; otherwise the first in
// the image.
extern "C" HRSRC WINAPI FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) {
    if (!win32::IsProgramModule(hModule) || lpName == nullptr || lpType == nullptr)
        return nullptr;
    const win32::Key name = win32::KeyFrom(lpName), type = win32::KeyFrom(lpType);
    if (!name.valid || !type.valid)
        return nullptr;
    const win32::Registry &registry = win32::TheRegistry();
    size_t found = 0;
    for (size_t i = registry.currentBegin; i < registry.currentEnd; ++i) {
        const win32::ResourceRecord &record = registry.records[i];
        if (!win32::Matches(type, record.type) || !win32::Matches(name, record.name))
            continue;
        if (found == 0 || record.language == win32::kLangNeutral)
            found = i + 1;
        if (record.language == win32::kLangNeutral)
            break;
    }
    return reinterpret_cast<HRSRC>(found);
}

extern "C" HGLOBAL WINAPI LoadResource(HMODULE hModule, HRSRC hResInfo) {
    const win32::ResourceRecord *record = win32::RecordFrom(hResInfo);
    if (!win32::IsProgramModule(hModule) || record == nullptr)
        return nullptr;
    return const_cast<BYTE *>(record->data);
}

// The image is mapped for the whole process, so the loaded handle is the
// data's address, as on Win32 since resources are mapped with the module.
extern "C" LPVOID WINAPI LockResource(HGLOBAL hResData) {
    return hResData;
}

extern "C" DWORD WINAPI SizeofResource(HMODULE hModule, HRSRC hResInfo) {
    const win32::ResourceRecord *record = win32::RecordFrom(hResInfo);
    if (!win32::IsProgramModule(hModule) || record == nullptr)
        return 0;
    return record->size;
}
