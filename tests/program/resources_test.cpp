// The compiled resources, read back through the resource functions: the
// dialog template field by field, the icon group and its images, and the
// version block.
#include <windows.h>

#include "class_ordinals.h"
#include "win32/dialog_template.h"
#include "resource.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

struct Resource {
    const BYTE *data = nullptr;
    DWORD size = 0;
};

Resource Load(LPCWSTR name, LPCWSTR type) {
    HMODULE hModule = ::GetModuleHandleW(NULL);
    HRSRC hInfo = ::FindResourceW(hModule, name, type);
    if (hInfo == NULL)
        return {};
    HGLOBAL hData = ::LoadResource(hModule, hInfo);
    return {static_cast<const BYTE *>(::LockResource(hData)), ::SizeofResource(hModule, hInfo)};
}

const DWORD kLabel = 0x50020000, kCombo = 0x50210102, kEdit = 0x50810080, kButton = 0x50010000;

struct ControlRow {
    DWORD style;
    WORD windowClass;
    WORD id;
    const char16_t *text;
    short x, y, cx, cy;
};

// The form, in template order, which is the tab order.
const ControlRow kControls[] = {
    {kLabel, test::kStatic, 0xFFFF, u"slot", 7, 11, 12, 8},
    {kCombo, test::kComboBox, IDC_SLOT, u"", 83, 7, 48, 30},
    {kEdit, test::kEdit, IDC_TOTAL_CHANNEL, u"", 83, 24, 48, 14},
    {kEdit, test::kEdit, IDC_CHANNEL, u"", 83, 43, 48, 14},
    {kButton, test::kButton, IDC_WRITE_AO, u"Write AO", 7, 139, 60, 14},
    {kEdit, test::kEdit, IDC_AO_VALUE, u"", 83, 62, 48, 14},
    {kEdit, test::kEdit, IDC_RESULT, u"", 7, 82, 124, 51},
    {kButton, test::kButton, IDC_READ_AO, u"Read AO", 71, 139, 60, 14},
    {kButton, test::kButton, IDC_CLEAR_AO, u"Clear", 7, 158, 60, 14},
    {kEdit, test::kEdit, IDC_WDT_TIMEOUT, u"", 91, 176, 40, 14},
    {kButton, test::kButton, IDC_CONFIG_WDT, u"Config WDT", 7, 197, 60, 14},
    {kButton, test::kButton, IDC_GET_WDT_CONFIG, u"Get WDT Config", 71, 197, 60, 14},
    {kButton, test::kButton, IDC_RESET_WDT, u"Reset WDT", 7, 216, 60, 14},
    {kButton, test::kButton, IDC_REFRESH_WDT, u"Refresh WTD", 71, 216, 60, 14},
    {kButton, test::kButton, IDC_READ_POWERON_VALUE, u"Read PowerOn ValueAO", 149, 37, 86, 14},
    {kButton, test::kButton, IDC_WRITE_POWERON_VALUE, u"Write PowerOn ValueAO", 149, 56, 86, 14},
    {kButton, test::kButton, IDC_READ_SAFE_VALUE, u"Read Safe ValueAO", 149, 79, 86, 14},
    {kButton, test::kButton, IDC_WRITE_SAFE_VALUE, u"Write Safe ValueAO", 149, 98, 86, 14},
    {kLabel, test::kStatic, 0xFFFF, u"Total Channel", 7, 30, 45, 8},
    {kLabel, test::kStatic, 0xFFFF, u"The channel\n which is written", 7, 42, 57, 15},
    {kLabel, test::kStatic, 0xFFFF, u"AO Value(float)", 7, 68, 50, 8},
    {kLabel, test::kStatic, 0xFFFF, u"WTDTimeout (0.1s)", 7, 182, 80, 8},
};

TEST(ResourcesTest, MainDialogTemplateIsTheForm) {
    Resource res = Load(MAKEINTRESOURCEW(IDD_MAIN), RT_DIALOG);
    ASSERT_NE(res.data, nullptr);
    win32::DialogTemplate dialog;
    std::string error;
    ASSERT_TRUE(win32::ParseDialogTemplate(res.data, res.size, &dialog, &error)) << error;

    // A plain template: an extended one starts with 1, 0xFFFF.
    EXPECT_NE(res.data[2] | res.data[3] << 8, 0xFFFF);
    EXPECT_EQ(dialog.style, 0x90C800C0u);
    EXPECT_EQ(dialog.style,
              DWORD(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT));
    EXPECT_EQ(dialog.exStyle, 0x80040000u);
    EXPECT_EQ(dialog.x, 0);
    EXPECT_EQ(dialog.y, 0);
    EXPECT_EQ(dialog.cx, 242);
    EXPECT_EQ(dialog.cy, 246);
    EXPECT_FALSE(dialog.menu.IsOrdinal());
    EXPECT_EQ(dialog.menu.name, u"");
    EXPECT_FALSE(dialog.windowClass.IsOrdinal());
    EXPECT_EQ(dialog.windowClass.name, u"");
    EXPECT_EQ(dialog.title, u"Trelvik");
    EXPECT_EQ(dialog.pointSize, 8);
    EXPECT_EQ(dialog.faceName, u"System");

    ASSERT_EQ(dialog.items.size(), std::size(kControls));
    for (size_t i = 0; i < dialog.items.size(); ++i) {
        const win32::DialogItem &item = dialog.items[i];
        const ControlRow &row = kControls[i];
        SCOPED_TRACE("control " + std::to_string(i + 1));
        EXPECT_EQ(item.style, row.style);
        EXPECT_EQ(item.exStyle, 0u);
        EXPECT_TRUE(item.windowClass.IsOrdinal());
        EXPECT_EQ(item.windowClass.ordinal, row.windowClass);
        EXPECT_EQ(item.id, row.id);
        EXPECT_FALSE(item.text.IsOrdinal());
        EXPECT_EQ(item.text.name, row.text);
        EXPECT_EQ(item.x, row.x);
        EXPECT_EQ(item.y, row.y);
        EXPECT_EQ(item.cx, row.cx);
        EXPECT_EQ(item.cy, row.cy);
        EXPECT_TRUE(item.creationData.empty());
    }
}

template <typename T> T Read(const BYTE *p) {
    T value;
    std::memcpy(&value, p, sizeof value);
    return value;
}

TEST(ResourcesTest, IconGroupHoldsTwoSixteenColourImages) {
    Resource group = Load(MAKEINTRESOURCEW(IDR_MAINFRAME), RT_GROUP_ICON);
    ASSERT_NE(group.data, nullptr);
    ASSERT_GE(group.size, 6u + 2 * 14u);
    EXPECT_EQ(Read<WORD>(group.data), 0);     // reserved
    EXPECT_EQ(Read<WORD>(group.data + 2), 1); // icons
    ASSERT_EQ(Read<WORD>(group.data + 4), 2);

    struct Expected {
        BYTE size;
        WORD id;
    };
    const Expected images[] = {{32, 1}, {16, 2}};
    for (int i = 0; i < 2; ++i) {
        const BYTE *entry = group.data + 6 + 14 * i;
        SCOPED_TRACE("image " + std::to_string(i + 1));
        EXPECT_EQ(entry[0], images[i].size); // width
        EXPECT_EQ(entry[1], images[i].size); // height
        EXPECT_EQ(entry[2], 16);             // colours
        EXPECT_EQ(Read<WORD>(entry + 4), 1); // planes
        EXPECT_EQ(Read<WORD>(entry + 6), 4); // bits per pixel
        const DWORD bytes = Read<DWORD>(entry + 8);
        ASSERT_EQ(Read<WORD>(entry + 12), images[i].id);

        Resource image = Load(MAKEINTRESOURCEW(images[i].id), RT_ICON);
        ASSERT_NE(image.data, nullptr);
        EXPECT_EQ(image.size, bytes);
        ASSERT_GE(image.size, 40u);
        EXPECT_EQ(Read<LONG>(image.data + 4), images[i].size);     // width
        EXPECT_EQ(Read<LONG>(image.data + 8), 2 * images[i].size); // colours and mask
        EXPECT_EQ(Read<WORD>(image.data + 12), 1);
        EXPECT_EQ(Read<WORD>(image.data + 14), 4);
    }
}

// One node of a version block: wLength, wValueLength, wType, key, value,
// children, each DWORD-aligned.
struct VersionNode {
    std::u16string key;
    WORD type = 0;
    std::vector<BYTE> value;
    std::vector<VersionNode> children;

    std::u16string Text() const {
        std::u16string text;
        for (size_t i = 0; i + 1 < value.size(); i += 2) {
            char16_t unit = char16_t(value[i] | value[i + 1] << 8);
            if (unit == 0)
                break;
            text += unit;
        }
        return text;
    }
};

size_t Align4(size_t offset) {
    return (offset + 3) & ~size_t(3);
}

bool ParseVersionNode(const BYTE *base, size_t begin, size_t end, VersionNode *node) {
    if (begin + 6 > end)
        return false;
    const WORD length = Read<WORD>(base + begin);
    const WORD valueLength = Read<WORD>(base + begin + 2);
    node->type = Read<WORD>(base + begin + 4);
    const size_t nodeEnd = begin + length;
    if (length < 6 || nodeEnd > end)
        return false;
    size_t at = begin + 6;
    for (; at + 2 <= nodeEnd; at += 2) {
        char16_t unit = Read<char16_t>(base + at);
        if (unit == 0)
            break;
        node->key += unit;
    }
    at = Align4(at + 2);
    const size_t valueBytes = node->type == 1 ? size_t(valueLength) * 2 : valueLength;
    if (at + valueBytes > nodeEnd)
        return false;
    node->value.assign(base + at, base + at + valueBytes);
    at = Align4(at + valueBytes);
    while (at < nodeEnd) {
        VersionNode child;
        if (!ParseVersionNode(base, at, nodeEnd, &child))
            return false;
        at = Align4(at + Read<WORD>(base + at));
        node->children.push_back(std::move(child));
    }
    return true;
}

TEST(ResourcesTest, VersionBlockIsTheProgramsOwn) {
    Resource res = Load(MAKEINTRESOURCEW(1), RT_VERSION);
    ASSERT_NE(res.data, nullptr);
    VersionNode root;
    ASSERT_TRUE(ParseVersionNode(res.data, 0, res.size, &root));
    EXPECT_EQ(root.key, u"VS_VERSION_INFO");

    ASSERT_EQ(root.value.size(), 13 * sizeof(DWORD));
    DWORD fixed[13];
    std::memcpy(fixed, root.value.data(), sizeof fixed);
    EXPECT_EQ(fixed[0], 0xFEEF04BDu); // signature
    EXPECT_EQ(fixed[2], 0x00010000u); // file version 1.0
    EXPECT_EQ(fixed[3], 0x00000001u); //              .0.1
    EXPECT_EQ(fixed[4], 0x00010000u); // product version 1.0
    EXPECT_EQ(fixed[5], 0x00000001u); //                 .0.1
    EXPECT_EQ(fixed[6], 0x3Fu);       // flags mask
    EXPECT_EQ(fixed[7], 0u);          // flags
    EXPECT_EQ(fixed[8], 0x4u);        // 32-bit Windows
    EXPECT_EQ(fixed[9], 0x1u);        // an application
    EXPECT_EQ(fixed[10], 0u);         // subtype
    EXPECT_EQ(fixed[11], 0u);         // no date
    EXPECT_EQ(fixed[12], 0u);

    ASSERT_EQ(root.children.size(), 2u);
    const VersionNode &stringInfo = root.children[0];
    EXPECT_EQ(stringInfo.key, u"StringFileInfo");
    ASSERT_EQ(stringInfo.children.size(), 1u);
    const VersionNode &table = stringInfo.children[0];
    EXPECT_EQ(table.key, u"040704B0");

    const std::vector<std::pair<std::u16string, std::u16string>> expected = {
        {u"CompanyName", u" "},
        {u"FileDescription", u"WCE MFC-Anwendung Trelvik"},
        {u"FileVersion", u"1, 0, 0, 1"},
        {u"InternalName", u"Trelvik"},
        {u"LegalCopyright", u"Copyright (C) 2025. Alle Rechte vorbehalten."},
        {u"LegalTrademarks", u""},
        {u"OriginalFilename", u"Trelvik.exe"},
        {u"ProductName", u"Anwendung Trelvik"},
        {u"ProductVersion", u"1, 0, 0, 1"},
    };
    std::vector<std::pair<std::u16string, std::u16string>> strings;
    for (const VersionNode &entry : table.children) {
        EXPECT_EQ(entry.type, 1) << "a text value";
        strings.emplace_back(entry.key, entry.Text());
    }
    EXPECT_EQ(strings, expected);

    const VersionNode &varInfo = root.children[1];
    EXPECT_EQ(varInfo.key, u"VarFileInfo");
    ASSERT_EQ(varInfo.children.size(), 1u);
    EXPECT_EQ(varInfo.children[0].key, u"Translation");
    ASSERT_EQ(varInfo.children[0].value.size(), 4u);
    EXPECT_EQ(Read<WORD>(varInfo.children[0].value.data()), 0x0407);
    EXPECT_EQ(Read<WORD>(varInfo.children[0].value.data() + 2), 1200);
}

} // namespace
