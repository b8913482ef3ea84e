// libdiroro.so as the program meets it: loaded afresh in a child process
// each time, so that each load is a power-up of the rack.
#include "test_support.h"

#include <ModuleAccess.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <dlfcn.h>
#include <set>
#include <sstream>
#include <string>

namespace {

using rack_test::runChild;
using rack_test::TempDir;

// The library's functions, found by name as the program finds them.
struct ModuleAccess {
    decltype(&uart_Open) open;
    decltype(&uart_Close) close;
    decltype(&qel_WriteAO) writeAO;
    decltype(&qel_ReadAO) readAO;
    decltype(&qel_WriteModulePowerOnValueAO) writePowerOn;
    decltype(&qel_ReadModulePowerOnValueAO) readPowerOn;
    decltype(&qel_WriteModuleSafeValueAO) writeSafe;
    decltype(&qel_ReadModuleSafeValueAO) readSafe;
    decltype(&qel_SetModuleWDTConfig) setWDT;
    decltype(&qel_GetModuleWDTConfig) getWDT;
    decltype(&qel_ResetModuleWDT) resetWDT;
    decltype(&qel_RefreshModuleWDT) refreshWDT;
};

template <typename Function> bool find(void *library, const char *name, Function &function) {
    function = reinterpret_cast<Function>(dlsym(library, name));
    return function != nullptr;
}

// In the child: loads the library (which powers the rack up) and hands its
// functions to body; exit status 100 if it cannot.
int withLibrary(const std::function<int(const ModuleAccess &)> &body) {
    void *library = dlopen(DIRORO_PATH, RTLD_NOW | RTLD_LOCAL);
    ModuleAccess f{};
    if (!library || !find(library, "uart_Open", f.open) || !find(library, "uart_Close", f.close) ||
        !find(library, "qel_WriteAO", f.writeAO) || !find(library, "qel_ReadAO", f.readAO) ||
        !find(library, "qel_WriteModulePowerOnValueAO", f.writePowerOn) ||
        !find(library, "qel_ReadModulePowerOnValueAO", f.readPowerOn) ||
        !find(library, "qel_WriteModuleSafeValueAO", f.writeSafe) ||
        !find(library, "qel_ReadModuleSafeValueAO", f.readSafe) ||
        !find(library, "qel_SetModuleWDTConfig", f.setWDT) ||
        !find(library, "qel_GetModuleWDTConfig", f.getWDT) ||
        !find(library, "qel_ResetModuleWDT", f.resetWDT) ||
        !find(library, "qel_RefreshModuleWDT", f.refreshWDT))
        return 100;
    return body(f);
}

// Each step's result, one word per step, for the parent to compare; written
// to a file of the test's own so that stdout stays the library's alone.
class Transcript {
public:
    explicit Transcript(std::string path) : path_(std::move(path)) {}
    Transcript &operator<<(const auto &item) {
        text_ << item << ' ';
        return *this;
    }
    int finish() {
        rack_test::writeFile(path_, text_.str());
        return 0;
    }

private:
    std::string path_;
    std::ostringstream text_;
};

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
