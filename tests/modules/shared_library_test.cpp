// libdiroro.so as the program meets it: loaded afresh in a child process
// each time, so that each load is a power-up of the rack.
#include "library_loader.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>

namespace {

using rack_test::ModuleAccess;
using rack_test::runChild;
using rack_test::TempDir;
using rack_test::Transcript;
using rack_test::withLibrary;

TEST(SharedLibrary, ExportsExactlyTheTwelveFunctions) {
    FILE *pipe = popen("nm -D --defined-only '" DIRORO_PATH "'", "r");
    ASSERT_NE(pipe, nullptr);
    std::set<std::string> exported;
    std::array<char, 512> line;
    while (fgets(line.data(), line.size(), pipe)) {
        std::istringstream fields(line.data());
        std::string address, type, name;
        if (fields >> address >> type >> name)
            exported.insert(name);
    }
    ASSERT_EQ(pclose(pipe), 0);
    const std::set<std::string> expected = {
        "uart_Open",
        "uart_Close",
        "qel_WriteAO",
        "qel_ReadAO",
        "qel_WriteModulePowerOnValueAO",
        "qel_ReadModulePowerOnValueAO",
        "qel_WriteModuleSafeValueAO",
        "qel_ReadModuleSafeValueAO",
        "qel_SetModuleWDTConfig",
        "qel_GetModuleWDTConfig",
        "qel_ResetModuleWDT",
        "qel_RefreshModuleWDT",
    };
    EXPECT_EQ(exported, expected);
}

TEST(SharedLibrary, MemoryLastsAcrossLoadsAndOutputsStartAtPowerOnValues) {
    TempDir home, scratch;
    const std::string transcript = scratch.path() + "/transcript";
    rack_test::ChildResult first = runChild(home.path(), [&] {
        return withLibrary([&](const ModuleAccess &f) {
            Transcript out(transcript);
            DWORD h = f.open(u"");
            out << (h != 0) << int(f.writePowerOn(h, 1, 0, 4, 2.5f))
                << int(f.writeSafe(h, 2, 7, 8, 12.25f)) << int(f.setWDT(h, 3, 1, 600, 0))
                << int(f.writeAO(h, 1, 1, 4, 3.0f)) << int(f.close(h));
            return out.finish();
        });
    });
    ASSERT_EQ(first.exitStatus, 0);
    EXPECT_EQ(rack_test::readFile(transcript), "1 1 1 1 1 1 ");

    rack_test::ChildResult second = runChild(home.path(), [&] {
        return withLibrary([&](const ModuleAccess &f) {
            Transcript out(transcript);
            DWORD h = f.open(u"");
            float powerOn = 0, output0 = -1, output1 = -1, safe = 0;
            int enable = -1, mode = -1;
            DWORD timeout = 0;
            out << int(f.readPowerOn(h, 1, 0, 4, &powerOn)) << powerOn
                << int(f.readAO(h, 1, 0, 4, &output0)) << output0
                << int(f.readAO(h, 1, 1, 4, &output1)) << output1
                << int(f.readSafe(h, 2, 7, 8, &safe)) << safe
                << int(f.getWDT(h, 3, &enable, &timeout, &mode)) << enable << timeout << mode
                << int(f.refreshWDT(h, 3)) << int(f.resetWDT(h, 3)) << int(f.close(h))
                << int(f.writeAO(h, 1, 0, 4, 1.0f)) << int(f.close(h));
            return out.finish();
        });
    });
    ASSERT_EQ(second.exitStatus, 0);
    // Power-on value, output at power-up, an output not kept, safe value,
    // watchdog; then refresh, reset, close, and the closed handle refused.
    EXPECT_EQ(rack_test::readFile(transcript), "1 2.5 1 2.5 1 0 1 12.25 1 1 600 0 1 1 1 0 0 ");
}

TEST(SharedLibrary, NeverWritesToTheTerminal) {
    TempDir home;
    // A malformed file to set aside at load, then writes that cannot be
    // stored because a plain file stands where the directory should be.
    rack_test::writeFile(home.path() + "/trelvik/rack.txt", "garbage\n");
    rack_test::ChildResult loaded = runChild(home.path(), [] {
        return withLibrary([](const ModuleAccess &f) {
            DWORD h = f.open(u"");
            f.writeAO(h, 9, 0, 4, 1.0f);
            f.readAO(h, 1, 0, 4, nullptr);
            f.close(h);
            f.close(h);
            return f.open(u"COM1:") == 0 ? 0 : 1;
        });
    });
    EXPECT_EQ(loaded.exitStatus, 0);
    EXPECT_TRUE(rack_test::fileExists(home.path() + "/trelvik/rack.txt.bad"));

    rack_test::writeFile(home.path() + "/blocked", "");
    rack_test::ChildResult blocked = runChild(home.path() + "/blocked", [] {
        return withLibrary([](const ModuleAccess &f) {
            DWORD h = f.open(u"");
            bool stored = f.writePowerOn(h, 1, 0, 4, 1.0f) || f.setWDT(h, 1, 1, 10, 0);
            f.close(h);
            return stored ? 1 : 0;
        });
    });
    EXPECT_EQ(blocked.exitStatus, 0) << "a write that could not be stored reported success";
    EXPECT_EQ(loaded.out + loaded.err + blocked.out + blocked.err, "");
}

} // namespace
