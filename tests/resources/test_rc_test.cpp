// The resources of test.rc, compiled by the build's resource compiler and
// embedded in this test: each read back through the Win32 functions, field
// by field, and the compiled image cut at every length.
#include "test_resource.h"

#include "win32/dialog_template.h"
#include "win32/icons.h"
#include "win32/module_resources.h"
#include "win32/res_image.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

namespace {

struct Loaded {
    const BYTE *data = nullptr;
    DWORD size = 0;
};

Loaded Load(LPCWSTR name, LPCWSTR type) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, name, type);
    if (found == nullptr)
        return {};
    return {static_cast<const BYTE *>(LockResource(LoadResource(module, found))),
            SizeofResource(module, found)};
}

template <typename T> T At(const Loaded &loaded, size_t offset) {
    T value{};
    if (offset + sizeof value <= loaded.size)
        std::memcpy(&value, loaded.data + offset, sizeof value);
    return value;
}

TEST(TestScript, EmbeddedImageWasRegistered) {
    EXPECT_EQ(win32::ModuleResourcesError(), "");
}

TEST(TestScript, DialogTemplateReadsBackFieldByField) {
    const Loaded loaded = Load(MAKEINTRESOURCEW(IDD_TEST), RT_DIALOG);
    ASSERT_NE(loaded.data, nullptr);
    EXPECT_EQ(Load(u"#102", RT_DIALOG).data, loaded.data);
    EXPECT_EQ(win32::ResourceBytesFrom(loaded.data), loaded.size);

    win32::DialogTemplate dialog;
    std::string error;
    ASSERT_TRUE(win32::ParseDialogTemplate(loaded.data, loaded.size, &dialog, &error)) << error;
    EXPECT_EQ(dialog.style, 0x90C800C0u);
    EXPECT_EQ(dialog.exStyle, 0x80040000u);
    EXPECT_EQ(dialog.x, 0);
    EXPECT_EQ(dialog.y, 0);
    EXPECT_EQ(dialog.cx, 120);
    EXPECT_EQ(dialog.cy, 80);
    EXPECT_FALSE(dialog.menu.IsOrdinal());
    EXPECT_EQ(dialog.menu.name, u"");
    EXPECT_EQ(dialog.windowClass.name, u"");
    EXPECT_EQ(dialog.title, u"Test dialog");
    EXPECT_EQ(dialog.pointSize, 8);
    EXPECT_EQ(dialog.faceName, u"System");

    struct Expected {
        DWORD style;
        WORD id;
        WORD classOrdinal;
        std::u16string className, text;
        short x, y, cx, cy;
    };
    const Expected expected[] = {
        {0x50020000, 0xFFFF, 0x0082, u"", u"two\n lines", 7, 10, 40, 16},
        {0x50810080, IDC_TEST_EDIT, 0x0081, u"", u"", 50, 8, 48, 14},
        {0x50210102, IDC_TEST_COMBO, 0x0085, u"", u"", 50, 26, 48, 30},
        {0x50010000, IDC_TEST_BUTTON, 0x0080, u"", u"Press", 7, 50, 40, 14},
        // A CONTROL statement names its class as a string.
        {0x50010000, IDC_TEST_CUSTOM, 0, u"Button", u"Custom", 50, 50, 40, 14},
    };
    ASSERT_EQ(dialog.items.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        const win32::DialogItem &item = dialog.items[i];
        const Expected &want = expected[i];
        SCOPED_TRACE("item " + std::to_string(i + 1));
        EXPECT_EQ(item.style, want.style);
        EXPECT_EQ(item.exStyle, 0u);
        EXPECT_EQ(item.id, want.id);
        EXPECT_EQ(item.windowClass.ordinal, want.classOrdinal);
        EXPECT_EQ(item.windowClass.name, want.className);
        EXPECT_FALSE(item.text.IsOrdinal());
        EXPECT_EQ(item.text.name, want.text);
        EXPECT_EQ(item.x, want.x);
        EXPECT_EQ(item.y, want.y);
        EXPECT_EQ(item.cx, want.cx);
        EXPECT_EQ(item.cy, want.cy);
        EXPECT_TRUE(item.creationData.empty());
    }
}

TEST(TestScript, DialogTemplateCutAtEveryLengthIsRefused) {
    const Loaded loaded = Load(MAKEINTRESOURCEW(IDD_TEST), RT_DIALOG);
    ASSERT_NE(loaded.data, nullptr);
    for (size_t length = 0; length < loaded.size; ++length) {
        const std::vector<BYTE> prefix(loaded.data, loaded.data + length);
        win32::DialogTemplate dialog;
        std::string error;
        EXPECT_FALSE(win32::ParseDialogTemplate(prefix.data(), prefix.size(), &dialog, &error))
            << "length " << length;
    }
}

TEST(TestScript, GroupIconOfTwoSixteenColourImages) {
    HMODULE module = GetModuleHandleW(nullptr);
    HICON icon = LoadIconW(module, MAKEINTRESOURCEW(IDR_TESTICON));
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(LoadIconW(module, MAKEINTRESOURCEW(IDR_TESTICON)), icon);
    const win32::IconInfo *info = win32::IconInfoFrom(icon);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->group.ordinal, IDR_TESTICON);
    ASSERT_EQ(info->images.size(), 2u);
    const int sizes[] = {32, 16};
    for (size_t i = 0; i < 2; ++i) {
        const win32::IconImage &image = info->images[i];
        SCOPED_TRACE("image " + std::to_string(i + 1));
        EXPECT_EQ(image.width, sizes[i]);
        EXPECT_EQ(image.height, sizes[i]);
        EXPECT_EQ(image.colorCount, 16);
        EXPECT_EQ(image.planes, 1);
        EXPECT_EQ(image.bitCount, 4);
        // The RT_ICON resource holds the image's DIB: BITMAPINFOHEADER with
        // the height of the colour and mask bitmaps together.
        const Loaded pixels = Load(MAKEINTRESOURCEW(image.iconId), RT_ICON);
        ASSERT_NE(pixels.data, nullptr);
        EXPECT_EQ(pixels.size, image.bytes);
        EXPECT_EQ(At<DWORD>(pixels, 0), 40u);
        EXPECT_EQ(At<LONG>(pixels, 4), sizes[i]);
        EXPECT_EQ(At<LONG>(pixels, 8), 2 * sizes[i]);
        EXPECT_EQ(At<WORD>(pixels, 12), 1);
        EXPECT_EQ(At<WORD>(pixels, 14), 4);
    }
    EXPECT_EQ(info->images[0].iconId, 1);
    EXPECT_EQ(info->images[1].iconId, 2);
}

TEST(TestScript, VersionBlock) {
    const Loaded version = Load(MAKEINTRESOURCEW(1), RT_VERSION);
    ASSERT_NE(version.data, nullptr);
    // VS_VERSIONINFO: wLength, wValueLength, wType, "VS_VERSION_INFO", then
    // VS_FIXEDFILEINFO on the next DWORD boundary (offset 40).
    EXPECT_EQ(At<WORD>(version, 0), version.size);
    EXPECT_EQ(At<WORD>(version, 2), 52);
    std::u16string key;
    for (size_t unit = 0; unit < 15; ++unit)
        key += At<char16_t>(version, 6 + 2 * unit);
    EXPECT_EQ(key, u"VS_VERSION_INFO");
    const DWORD fixed[] = {0xFEEF04BD, 0x00010000, 0x00010000, 0x00000001, 0x00010000,
                           0x00000001, 0x3F,       0,          4,          1,
                           0,          0,          0};
    for (size_t i = 0; i < std::size(fixed); ++i)
        EXPECT_EQ(At<DWORD>(version, 40 + 4 * i), fixed[i]) << "field " << i;
    // The translation closes the block: German, code page 1200.
    EXPECT_EQ(At<WORD>(version, version.size - 4), 0x0407);
    EXPECT_EQ(At<WORD>(version, version.size - 2), 1200);
}

TEST(TestScript, StringNamedResourceIsFoundWhateverTheCase) {
    const Loaded note = Load(u"greeting", u"NoteText");
    ASSERT_EQ(note.size, 4u);
    EXPECT_EQ(std::memcmp(note.data, "hi\x34\x12", 4), 0);
    EXPECT_EQ(Load(u"GREETING", u"NOTETEXT").data, note.data);
}

// The compiled image itself, cut at every length: it parses exactly where
// a record ends, and never reads past the cut.
TEST(TestScript, CompiledImageCutAtEveryLength) {
    std::ifstream file(TEST_RES_FILE, std::ios::binary);
    const std::vector<BYTE> image((std::istreambuf_iterator<char>(file)),
                                  std::istreambuf_iterator<char>());
    std::vector<win32::ResourceRecord> records;
    std::string error;
    ASSERT_TRUE(win32::ParseResImage(image.data(), image.size(), &records, &error)) << error;
    ASSERT_EQ(records.size(), 6u); // two icons, the group, the dialog, the note, the version

    std::set<size_t> ends = {32};
    for (const win32::ResourceRecord &record : records) {
        const size_t end = static_cast<size_t>(record.data - image.data()) + record.size;
        for (size_t e = end; e <= (end + 3) / 4 * 4; ++e)
            ends.insert(e);
    }
    for (size_t length = 0; length < image.size(); ++length) {
        const std::vector<BYTE> prefix(image.begin(), image.begin() + length);
        std::vector<win32::ResourceRecord> cut;
        EXPECT_EQ(win32::ParseResImage(prefix.data(), prefix.size(), &cut, &error),
                  ends.count(length) > 0)
            << "length " << length << ": " << error;
    }
}

} // namespace
