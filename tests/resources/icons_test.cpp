// LoadIconW over hand-made group icons: the images it reads, the shared
// handle, and the groups it refuses.
#include "res_builder.h"

#include "win32/icons.h"

#include <win32_host.h>

#include <gtest/gtest.h>

namespace {

using restest::Bytes;
using restest::LeadingRecord;
using restest::ResRecord;

// GRPICONDIR with the given entries: width, height, colours, bit count, id.
struct Entry {
    BYTE width, height, colors;
    WORD bitCount, id;
    DWORD bytes;
};
std::vector<BYTE> Group(const std::vector<Entry> &entries, WORD type = 1) {
    Bytes group;
    group.Word(0).Word(type).Word(static_cast<WORD>(entries.size()));
    for (const Entry &e : entries)
        group.Byte(e.width)
            .Byte(e.height)
            .Byte(e.colors)
            .Byte(0)
            .Word(1)
            .Word(e.bitCount)
            .Dword(e.bytes)
            .Word(e.id);
    return group.data;
}

const std::vector<BYTE> &IconImage() {
    static const std::vector<BYTE> image = [] {
        const std::vector<BYTE> pixels(40, 0x11);
        std::vector<BYTE> cut = Group({{16, 16, 16, 4, 2, 40}});
        cut.resize(cut.size() - 3);
        Bytes bytes;
        bytes.Append(LeadingRecord())
            .Append(ResRecord({3}, {1}, 0, pixels))
            .Append(ResRecord({3}, {2}, 0, pixels))
            .Append(
                ResRecord({14}, {128}, 0, Group({{32, 32, 16, 4, 1, 40}, {16, 16, 16, 4, 2, 40}})))
            .Append(ResRecord({14}, {u"BIG"}, 0, Group({{0, 0, 0, 32, 1, 40}})))
            .Append(ResRecord({14}, {129}, 0, Group({{16, 16, 16, 4, 9, 40}}))) // no icon 9
            .Append(ResRecord({14}, {130}, 0, cut))
            .Append(ResRecord({14}, {131}, 0, Group({{16, 16, 16, 4, 1, 40}}, 2)))
            .Append(ResRecord({14}, {132}, 0, Group({})));
        return bytes.data;
    }();
    return image;
}

class Icons : public testing::Test {
protected:
    void SetUp() override {
        host::RegisterModuleResources(IconImage().data(), IconImage().size());
        module = GetModuleHandleW(nullptr);
    }
    HMODULE module = nullptr;
};

TEST_F(Icons, ReadsTheGroupsImages) {
    HICON icon = LoadIconW(module, MAKEINTRESOURCEW(128));
    ASSERT_NE(icon, nullptr);
    const win32::IconInfo *info = win32::IconInfoFrom(icon);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->group.ordinal, 128);
    ASSERT_EQ(info->images.size(), 2u);
    EXPECT_EQ(info->images[0].width, 32);
    EXPECT_EQ(info->images[0].height, 32);
    EXPECT_EQ(info->images[0].colorCount, 16);
    EXPECT_EQ(info->images[0].planes, 1);
    EXPECT_EQ(info->images[0].bitCount, 4);
    EXPECT_EQ(info->images[0].iconId, 1);
    EXPECT_EQ(info->images[0].bytes, 40u);
    EXPECT_EQ(info->images[1].width, 16);
    EXPECT_EQ(info->images[1].iconId, 2);
}

TEST_F(Icons, SameIconGivesTheSameSharedHandle) {
    HICON icon = LoadIconW(module, MAKEINTRESOURCEW(128));
    EXPECT_EQ(LoadIconW(module, u"#128"), icon);
    EXPECT_EQ(LoadIconW(module, MAKEINTRESOURCEW(128)), icon);
    HICON big = LoadIconW(module, u"big");
    ASSERT_NE(big, nullptr);
    EXPECT_NE(big, icon);
    EXPECT_EQ(win32::IconInfoFrom(big)->group.name, u"BIG");
    EXPECT_EQ(win32::IconInfoFrom(big)->images[0].width, 256); // 0 in the directory
}

TEST_F(Icons, RefusedGroupsAndMissingIconsGiveNull) {
    const LPCWSTR names[] = {MAKEINTRESOURCEW(129), MAKEINTRESOURCEW(130), MAKEINTRESOURCEW(131),
                             MAKEINTRESOURCEW(132), MAKEINTRESOURCEW(133), u"SMALL",
                             MAKEINTRESOURCEW(1)}; // an RT_ICON is no group
    for (LPCWSTR name : names)
        EXPECT_EQ(LoadIconW(module, name), nullptr);
    // A null instance asks for the system's predefined icons; there are none.
    EXPECT_EQ(LoadIconW(nullptr, MAKEINTRESOURCEW(128)), nullptr);
    EXPECT_EQ(win32::IconInfoFrom(nullptr), nullptr);
    EXPECT_EQ(win32::IconInfoFrom(reinterpret_cast<HICON>(module)), nullptr);
}

} // namespace
