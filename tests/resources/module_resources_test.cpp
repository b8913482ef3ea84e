// The module's resource functions over a registered image: look-up by
// ordinal, "#number" and case-blind names, the language taken, the loaded
// bytes, and what a refused image leaves behind.
#include "res_builder.h"

#include "win32/module_resources.h"

#include <win32_host.h>

#include <gtest/gtest.h>

namespace {

using restest::Bytes;
using restest::LeadingRecord;
using restest::ResRecord;

// Registered images must outlive every use, so each lives for the process.
const std::vector<BYTE> &SampleImage() {
    static const std::vector<BYTE> image = [] {
        Bytes bytes;
        bytes.Append(LeadingRecord())
            .Append(ResRecord({5}, {102}, 0x0407, {1, 2, 3}))
            .Append(ResRecord({u"NOTETEXT"}, {u"GREETING"}, 0x0407, {'h', 'i'}))
            // The same name in two languages, the neutral one second.
            .Append(ResRecord({10}, {7}, 0x0409, {0xE0}))
            .Append(ResRecord({10}, {7}, 0x0000, {0xAA}))
            // Two languages, neither neutral: the first is taken.
            .Append(ResRecord({10}, {8}, 0x0409, {0xB1}))
            .Append(ResRecord({10}, {8}, 0x0407, {0xB2}));
        return bytes.data;
    }();
    return image;
}

class ModuleResources : public testing::Test {
protected:
    void SetUp() override {
        host::RegisterModuleResources(SampleImage().data(), SampleImage().size());
        ASSERT_EQ(win32::ModuleResourcesError(), "");
    }
    static const BYTE *LoadedBytes(HRSRC resource) {
        return static_cast<const BYTE *>(LockResource(LoadResource(nullptr, resource)));
    }
};

TEST_F(ModuleResources, ModuleHandleIsStableAndTheOnlyOne) {
    HMODULE module = GetModuleHandleW(nullptr);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetModuleHandleW(nullptr), module);
    EXPECT_EQ(win32::ProgramModule(), module);
    EXPECT_EQ(GetModuleHandleW(u"other.dll"), nullptr);
}

TEST_F(ModuleResources, FindsByOrdinalNumberStringAndName) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC dialog = FindResourceW(module, MAKEINTRESOURCEW(102), RT_DIALOG);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(102), RT_DIALOG), dialog);
    EXPECT_EQ(FindResourceW(module, u"#102", RT_DIALOG), dialog);
    EXPECT_EQ(FindResourceW(module, MAKEINTRESOURCEW(102), u"#5"), dialog);
    EXPECT_EQ(SizeofResource(module, dialog), 3u);
    EXPECT_EQ(LoadedBytes(dialog)[2], 3);

    HRSRC note = FindResourceW(module, u"Greeting", u"noteText");
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(FindResourceW(module, u"GREETING", u"NOTETEXT"), note);
    EXPECT_EQ(SizeofResource(module, note), 2u);
    EXPECT_EQ(LoadedBytes(note)[0], 'h');
}

TEST_F(ModuleResources, MissingResourcesAreNotFound) {
    HMODULE module = GetModuleHandleW(nullptr);
    const struct {
        LPCWSTR name, type;
    } misses[] = {
        {MAKEINTRESOURCEW(102), RT_ICON},
        {MAKEINTRESOURCEW(103), RT_DIALOG},
        {u"#0", RT_DIALOG},
        {u"#", RT_DIALOG},
        {u"#10x2", RT_DIALOG},
        {u"#65638", RT_DIALOG}, // 102 + 65536
        {MAKEINTRESOURCEW(0), RT_DIALOG},
        {u"", u"NOTETEXT"},
        {u"GREETINGS", u"NOTETEXT"},
        {u"GREETING", MAKEINTRESOURCEW(5)},
        {nullptr, RT_DIALOG},
        {MAKEINTRESOURCEW(102), nullptr},
    };
    for (const auto &miss : misses)
        EXPECT_EQ(FindResourceW(module, miss.name, miss.type), nullptr);
    // Another module's handle holds nothing of ours.
    int other = 0;
    EXPECT_EQ(FindResourceW(reinterpret_cast<HMODULE>(&other), MAKEINTRESOURCEW(102), RT_DIALOG),
              nullptr);
}

TEST_F(ModuleResources, LanguageNeutralIsPreferredThenTheFirst) {
    EXPECT_EQ(LoadedBytes(FindResourceW(nullptr, MAKEINTRESOURCEW(7), MAKEINTRESOURCEW(10)))[0],
              0xAA);
    EXPECT_EQ(LoadedBytes(FindResourceW(nullptr, MAKEINTRESOURCEW(8), MAKEINTRESOURCEW(10)))[0],
              0xB1);
}

TEST_F(ModuleResources, BadHandlesGiveNothing) {
    HRSRC bogus = reinterpret_cast<HRSRC>(static_cast<ULONG_PTR>(100000));
    EXPECT_EQ(LoadResource(nullptr, bogus), nullptr);
    EXPECT_EQ(LoadResource(nullptr, nullptr), nullptr);
    EXPECT_EQ(SizeofResource(nullptr, bogus), 0u);
    EXPECT_EQ(LockResource(nullptr), nullptr);
}

TEST_F(ModuleResources, BytesFromCountToTheEndOfTheHoldingResource) {
    HRSRC dialog = FindResourceW(nullptr, MAKEINTRESOURCEW(102), RT_DIALOG);
    const BYTE *data = LoadedBytes(dialog);
    EXPECT_EQ(win32::ResourceBytesFrom(data), 3u);
    EXPECT_EQ(win32::ResourceBytesFrom(data + 2), 1u);
    EXPECT_EQ(win32::ResourceBytesFrom(data + 3), 0u); // the padding is no resource's
    int elsewhere = 0;
    EXPECT_EQ(win32::ResourceBytesFrom(&elsewhere), 0u);
    EXPECT_EQ(win32::ResourceBytesFrom(nullptr), 0u);
}

// A refused image registers nothing and says why; the module keeps what it
// had, and handles already given out stay valid.
TEST_F(ModuleResources, RefusedImageKeepsTheResourcesAndTellsWhy) {
    HRSRC before = FindResourceW(nullptr, MAKEINTRESOURCEW(102), RT_DIALOG);
    static const std::vector<BYTE> truncated(SampleImage().begin(), SampleImage().begin() + 40);
    host::RegisterModuleResources(truncated.data(), truncated.size());
    EXPECT_NE(win32::ModuleResourcesError().find("truncated header"), std::string::npos)
        << win32::ModuleResourcesError();
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(102), RT_DIALOG), before);

    host::RegisterModuleResources(nullptr, 0);
    EXPECT_NE(win32::ModuleResourcesError(), "");

    // A valid image replaces the module's resources and clears the error.
    static const std::vector<BYTE> other = [] {
        Bytes bytes;
        bytes.Append(LeadingRecord()).Append(ResRecord({5}, {200}, 0, {4}));
        return bytes.data;
    }();
    host::RegisterModuleResources(other.data(), other.size());
    EXPECT_EQ(win32::ModuleResourcesError(), "");
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(102), RT_DIALOG), nullptr);
    EXPECT_NE(FindResourceW(nullptr, MAKEINTRESOURCEW(200), RT_DIALOG), nullptr);
    EXPECT_EQ(SizeofResource(nullptr, before), 3u);
}

// Once forgotten, an image's bytes belong to no resource, so that an image
// that lives for one test or one fuzz run only can be freed.
TEST_F(ModuleResources, ForgottenResourcesAreGone) {
    const BYTE *data = LoadedBytes(FindResourceW(nullptr, MAKEINTRESOURCEW(102), RT_DIALOG));
    host::ForgetModuleResources();
    EXPECT_EQ(FindResourceW(nullptr, MAKEINTRESOURCEW(102), RT_DIALOG), nullptr);
    EXPECT_EQ(win32::ResourceBytesFrom(data), 0u);
}

} // namespace
