// LoadIconW over the module's group icons. An icon loaded from a resource is
// a shared icon: it lives for the whole process, and loading the same group
// again gives the same handle.
#include "win32/icons.h"

#include "byte_reader.h"
#include "win32/module_resources.h"

#include <deque>
#include <map>

namespace win32 {

namespace {

struct IconTable {
    std::deque<IconInfo> icons;           // stable addresses: HICON points at one
    std::map<const void *, HICON> loaded; // group resource data -> its icon
};

IconTable &TheIcons() {
    static IconTable table;
    return table;
}

// GRPICONDIR (idReserved 0, idType 1, idCount) and its GRPICONDIRENTRY
// records (bWidth, bHeight, bColorCount, bReserved, wPlanes, wBitCount,
// dwBytesInRes, nId); each named RT_ICON image must be in the module.
bool ReadGroup(const ResourceRecord &group, IconInfo *icon) {
    ByteReader reader(group.data, group.size);
    WORD reserved = 0, type = 0, count = 0;
    if (!reader.Read(&reserved) || !reader.Read(&type) || !reader.Read(&count))
        return false;
    if (reserved != 0 || type != 1 || count == 0)
        return false;
    for (WORD i = 0; i < count; ++i) {
        BYTE width, height, colors, unused;
        IconImage image;
        if (!reader.Read(&width) || !reader.Read(&height) || !reader.Read(&colors) ||
            !reader.Read(&unused) || !reader.Read(&image.planes) || !reader.Read(&image.bitCount) ||
            !reader.Read(&image.bytes) || !reader.Read(&image.iconId))
            return false;
        image.width = width == 0 ? 256 : width;
        image.height = height == 0 ? 256 : height;
        image.colorCount = colors;
        HRSRC found = FindResourceW(ProgramModule(), MAKEINTRESOURCEW(image.iconId), RT_ICON);
        if (found == nullptr || SizeofResource(ProgramModule(), found) == 0)
            return false;
        icon->images.push_back(image);
    }
    icon->group = group.name;
    return true;
}

} // namespace

const IconInfo *IconInfoFrom(HICON icon) {
    for (const IconInfo &info : TheIcons().icons) {
        if (reinterpret_cast<HICON>(const_cast<IconInfo *>(&info)) == icon)
            return &info;
    }
    return nullptr;
}

void ForgetIcons() {
    TheIcons().icons.clear();
    TheIcons().loaded.clear();
}

} // namespace win32

// Only the program's own icons exist: a null instance, which asks for the
// system's predefined icons, finds none.
extern "C" HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName) {
    if (hInstance == nullptr || hInstance != win32::ProgramModule() || lpIconName == nullptr)
        return nullptr;
    HRSRC resource = FindResourceW(hInstance, lpIconName, RT_GROUP_ICON);
    const win32::ResourceRecord *group = win32::RecordFrom(resource);
    if (group == nullptr)
        return nullptr;
    win32::IconTable &table = win32::TheIcons();
    auto known = table.loaded.find(group->data);
    if (known != table.loaded.end())
        return known->second;
    win32::IconInfo info;
    if (!win32::ReadGroup(*group, &info))
        return nullptr;
    table.icons.push_back(std::move(info));
    HICON icon = reinterpret_cast<HICON>(&table.icons.back());
    table.loaded.emplace(group->data, icon);
    return icon;
}
