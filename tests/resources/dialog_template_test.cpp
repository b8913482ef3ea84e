// The plain dialog template parser on hand-made templates: every field read
// back, every kind of damage refused with the place it was found, and no
// read past the template (the sanitizer build checks each case).
#include "res_builder.h"

#include "win32/dialog_template.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

using restest::Bytes;

constexpr DWORD kDialogStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_SETFONT;

// Header, menu, class and title; the font when the style asks for it.
Bytes Header(DWORD style, WORD items) {
    Bytes bytes;
    bytes.Dword(style).Dword(0x80040000).Word(items);
    bytes.Word(static_cast<WORD>(-3)).Word(2).Word(120).Word(80);
    bytes.Ordinal(7).String(u"MyClass").String(u"Title");
    if (style & DS_SETFONT)
        bytes.Word(8).String(u"System");
    return bytes;
}

// A label with a predefined class, a control with a string class, ordinal
// text and creation data, and an edit with empty text.
Bytes Items(Bytes bytes) {
    bytes.Align(4).Dword(0x50020000).Dword(0).Word(7).Word(10).Word(40).Word(16).Word(0xFFFF);
    bytes.Ordinal(0x0082).String(u"two\nlines").Word(0);
    bytes.Align(4).Dword(0x50010000).Dword(0x200).Word(50).Word(50).Word(40).Word(14).Word(1003);
    bytes.String(u"Button").Ordinal(5).Word(8).Byte(1).Byte(2).Byte(3).Byte(4).Byte(5).Byte(6);
    bytes.Align(4).Dword(0x50810080).Dword(0).Word(50).Word(8).Word(48).Word(14).Word(1001);
    bytes.Ordinal(0x0081).String(u"").Word(0);
    return bytes;
}

std::vector<BYTE> Sample(DWORD style = kDialogStyle) {
    return Items(Header(style, 3)).data;
}

bool Parse(const std::vector<BYTE> &bytes, win32::DialogTemplate *out, std::string *error) {
    return win32::ParseDialogTemplate(bytes.data(), bytes.size(), out, error);
}

TEST(DialogTemplate, ReadsEveryField) {
    win32::DialogTemplate dialog;
    std::string error = "stale";
    ASSERT_TRUE(Parse(Sample(), &dialog, &error)) << error;
    EXPECT_EQ(error, "");
    EXPECT_EQ(dialog.style, kDialogStyle);
    EXPECT_EQ(dialog.exStyle, 0x80040000u);
    EXPECT_EQ(dialog.x, -3);
    EXPECT_EQ(dialog.y, 2);
    EXPECT_EQ(dialog.cx, 120);
    EXPECT_EQ(dialog.cy, 80);
    EXPECT_EQ(dialog.menu.ordinal, 7);
    EXPECT_EQ(dialog.windowClass.name, u"MyClass");
    EXPECT_EQ(dialog.title, u"Title");
    EXPECT_EQ(dialog.pointSize, 8);
    EXPECT_EQ(dialog.faceName, u"System");
    ASSERT_EQ(dialog.items.size(), 3u);

    const win32::DialogItem &label = dialog.items[0];
    EXPECT_EQ(label.style, 0x50020000u);
    EXPECT_EQ(label.id, 0xFFFF);
    EXPECT_EQ(label.windowClass.ordinal, 0x0082);
    EXPECT_EQ(label.text.name, u"two\nlines");
    EXPECT_TRUE(label.creationData.empty());

    const win32::DialogItem &custom = dialog.items[1];
    EXPECT_EQ(custom.exStyle, 0x200u);
    EXPECT_EQ(custom.x, 50);
    EXPECT_EQ(custom.cy, 14);
    EXPECT_EQ(custom.id, 1003);
    EXPECT_FALSE(custom.windowClass.IsOrdinal());
    EXPECT_EQ(custom.windowClass.name, u"Button");
    EXPECT_EQ(custom.text.ordinal, 5);
    EXPECT_EQ(custom.creationData, (std::vector<BYTE>{1, 2, 3, 4, 5, 6}));

    const win32::DialogItem &edit = dialog.items[2];
    EXPECT_EQ(edit.windowClass.ordinal, 0x0081);
    EXPECT_FALSE(edit.text.IsOrdinal());
    EXPECT_EQ(edit.text.name, u"");
}

TEST(DialogTemplate, WithoutSetFontThereIsNoFont) {
    win32::DialogTemplate dialog;
    std::string error;
    ASSERT_TRUE(Parse(Sample(WS_POPUP), &dialog, &error)) << error;
    EXPECT_EQ(dialog.pointSize, 0);
    EXPECT_EQ(dialog.faceName, u"");
    ASSERT_EQ(dialog.items.size(), 3u);
    EXPECT_EQ(dialog.items[1].windowClass.name, u"Button");
}

TEST(DialogTemplate, RefusesDamagedTemplatesSayingWhere) {
    auto patched = [](size_t at, std::vector<BYTE> bytes) {
        std::vector<BYTE> sample = Sample();
        std::copy(bytes.begin(), bytes.end(), sample.begin() + at);
        return sample;
    };
    // Offsets in the sample: the menu's ordinal at 20, item 1's class
    // ordinal at 88, item 2's creation data size at 148, item 3's class at 174.
    const struct {
        const char *what;
        std::vector<BYTE> bytes;
        const char *reason;
    } damages[] = {
        {"extended template", Items(Bytes().Word(1).Word(0xFFFF)).data, "DLGTEMPLATEEX"},
        {"menu ordinal 0", patched(20, {0, 0}), "dialog: menu is ordinal 0"},
        {"unknown class ordinal", patched(88, {0x86, 0}), "item 1: class is not a predefined"},
        {"class below the predefined ones", patched(88, {0x7F, 0}), "item 1: class"},
        {"creation size 1", patched(148, {1, 0}), "item 2: creation data size"},
        {"creation data past the end", patched(148, {0xFF, 0x7F}),
         "item 2: creation data runs past"},
        {"empty item class", patched(174, {0, 0}), "item 3: class is empty"},
        {"one item more than given", Items(Header(kDialogStyle, 4)).data, "item 4"},
        {"nothing", {}, "dialog: style runs past"},
    };
    for (const auto &damage : damages) {
        win32::DialogTemplate dialog;
        std::string error;
        EXPECT_FALSE(Parse(damage.bytes, &dialog, &error)) << damage.what;
        EXPECT_NE(error.find(damage.reason), std::string::npos) << damage.what << ": " << error;
    }
    std::string error;
    win32::DialogTemplate dialog;
    EXPECT_FALSE(win32::ParseDialogTemplate(nullptr, 10, &dialog, &error));
    EXPECT_FALSE(error.empty());
}

// Each prefix is copied into a buffer of exactly its length, so a read past
// it is caught by the sanitizers; every field is needed, so all fail.
TEST(DialogTemplate, EveryTruncationIsRefused) {
    for (DWORD style : {kDialogStyle, DWORD{WS_POPUP}}) {
        const std::vector<BYTE> sample = Sample(style);
        for (size_t length = 0; length < sample.size(); ++length) {
            const std::vector<BYTE> prefix(sample.begin(), sample.begin() + length);
            win32::DialogTemplate dialog;
            std::string error;
            EXPECT_FALSE(Parse(prefix, &dialog, &error)) << "length " << length;
            EXPECT_NE(error.find("runs past the end"), std::string::npos) << error;
        }
    }
}

void ExpectConsistent(const std::vector<BYTE> &bytes) {
    win32::DialogTemplate dialog;
    std::string error;
    if (Parse(bytes, &dialog, &error)) {
        WORD count;
        std::memcpy(&count, bytes.data() + 8, sizeof count);
        EXPECT_EQ(dialog.items.size(), count);
    } else {
        EXPECT_FALSE(error.empty());
    }
}

TEST(DialogTemplate, GarbageAndMutationsNeverReadPastTheTemplate) {
    std::mt19937 random(1234);
    for (int round = 0; round < 3000; ++round) {
        std::vector<BYTE> bytes(random() % 300);
        for (BYTE &b : bytes)
            b = static_cast<BYTE>(random() % 4 == 0 ? 0 : random());
        ExpectConsistent(bytes);
    }
    const std::vector<BYTE> sample = Sample();
    for (int round = 0; round < 3000; ++round) {
        std::vector<BYTE> bytes = sample;
        for (int flips = 1 + random() % 4; flips > 0; --flips)
            bytes[random() % bytes.size()] = static_cast<BYTE>(random());
        ExpectConsistent(bytes);
    }
}

} // namespace
