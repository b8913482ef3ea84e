// libdiroro.so as the program meets it: loaded afresh in a child process
// each time, so that each load is a power-up of the rack.
#include "library_loader.h"
#include "module_operations.h"
#include "test_support.h"
#include "trace_entry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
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
    if (std::system("command -v nm >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "nm (binutils), which lists the library's symbols, is not installed";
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
    const std::set<std::string> expected(std::begin(rack::kModuleOperations),
                                         std::end(rack::kModuleOperations));
    EXPECT_EQ(exported, expected);
}

TEST(SharedLibrary, MemoryLastsAcrossLoadsAndOutputsStartAtPowerOnValues) {
    TempDir home, scratch;
    const std::string transcript = scratch.path() + "/transcript";
    rack_test::ChildResult first = runChild(home.path(), [&] {
        return withLibrary([&](const ModuleAccess &f) {
            Transcript out(transcript);
            DWORD h = f.uart_Open(u"");
            out << (h != 0) << int(f.qel_WriteModulePowerOnValueAO(h, 1, 0, 4, 2.5f))
                << int(f.qel_WriteModuleSafeValueAO(h, 2, 7, 8, 12.25f))
                << int(f.qel_SetModuleWDTConfig(h, 3, 1, 600, 0))
                << int(f.qel_WriteAO(h, 1, 1, 4, 3.0f)) << int(f.uart_Close(h));
            return out.finish();
        });
    });
    ASSERT_EQ(first.exitStatus, 0);
    EXPECT_EQ(rack_test::ReadFile(transcript), "1 1 1 1 1 1 ");

    rack_test::ChildResult second = runChild(home.path(), [&] {
        return withLibrary([&](const ModuleAccess &f) {
            Transcript out(transcript);
            DWORD h = f.uart_Open(u"");
            float powerOn = 0, output0 = -1, output1 = -1, safe = 0;
            int enable = -1, mode = -1;
            DWORD timeout = 0;
            out << int(f.qel_ReadModulePowerOnValueAO(h, 1, 0, 4, &powerOn)) << powerOn
                << int(f.qel_ReadAO(h, 1, 0, 4, &output0)) << output0
                << int(f.qel_ReadAO(h, 1, 1, 4, &output1)) << output1
                << int(f.qel_ReadModuleSafeValueAO(h, 2, 7, 8, &safe)) << safe
                << int(f.qel_GetModuleWDTConfig(h, 3, &enable, &timeout, &mode)) << enable
                << timeout << mode << int(f.qel_RefreshModuleWDT(h, 3))
                << int(f.qel_ResetModuleWDT(h, 3)) << int(f.uart_Close(h))
                << int(f.qel_WriteAO(h, 1, 0, 4, 1.0f)) << int(f.uart_Close(h));
            return out.finish();
        });
    });
    ASSERT_EQ(second.exitStatus, 0);
    // Power-on value, output at power-up, an output not kept, safe value,
    // watchdog; then refresh, reset, close, and the closed handle refused.
    EXPECT_EQ(rack_test::ReadFile(transcript), "1 2.5 1 2.5 1 0 1 12.25 1 1 600 0 1 1 1 0 0 ");
}

TEST(SharedLibrary, NeverWritesToTheTerminal) {
    TempDir home;
    // A malformed file to set aside at load, then writes that cannot be
    // stored because a plain file stands where the directory should be.
    rack_test::WriteFile(home.path() + "/trelvik/rack.txt", "garbage\n");
    rack_test::ChildResult loaded = runChild(home.path(), [] {
        return withLibrary([](const ModuleAccess &f) {
            DWORD h = f.uart_Open(u"");
            f.qel_WriteAO(h, 9, 0, 4, 1.0f);
            f.qel_ReadAO(h, 1, 0, 4, nullptr);
            f.uart_Close(h);
            f.uart_Close(h);
            return f.uart_Open(u"COM1:") == 0 ? 0 : 1;
        });
    });
    EXPECT_EQ(loaded.exitStatus, 0);
    EXPECT_TRUE(rack_test::fileExists(home.path() + "/trelvik/rack.txt.bad"));

    rack_test::WriteFile(home.path() + "/blocked", "");
    rack_test::ChildResult blocked = runChild(home.path() + "/blocked", [] {
        return withLibrary([](const ModuleAccess &f) {
            DWORD h = f.uart_Open(u"");
            bool stored = f.qel_WriteModulePowerOnValueAO(h, 1, 0, 4, 1.0f) ||
                          f.qel_SetModuleWDTConfig(h, 1, 1, 10, 0);
            f.uart_Close(h);
            return stored ? 1 : 0;
        });
    });
    EXPECT_EQ(blocked.exitStatus, 0) << "a write that could not be stored reported success";
    EXPECT_EQ(loaded.out + loaded.err + blocked.out + blocked.err, "");
}

} // namespace

namespace {

std::vector<rack::TraceEntry> traceEntries(const std::string &path) {
    std::vector<rack::TraceEntry> entries;
    std::istringstream in(rack_test::ReadFile(path));
    for (std::string line; std::getline(in, line);) {
        std::optional<rack::TraceEntry> entry = rack::parseTraceLine(line);
        EXPECT_TRUE(entry) << "not a trace line: " << line;
        if (entry)
            entries.push_back(*entry);
    }
    return entries;
}

TEST(SharedLibrary, TracesEveryCallWithItsResultAndWhyItFailed) {
    TempDir home;
    rack_test::ChildResult run = runChild(home.path(), [] {
        unsetenv("TRELVIK_TRACE");
        unsetenv("TRELVIK_LINK");
        setenv("XDG_CONFIG_HOME", "/nonexistent-trelvik", 1);
        return withLibrary([](const ModuleAccess &f) {
            DWORD h = f.uart_Open(u"");
            float value = 0;
            int enable = 0, mode = 0;
            DWORD timeout = 0;
            f.qel_WriteAO(h, 1, 2, 4, 2.5f);
            f.qel_ReadAO(h, 1, 2, 4, &value);
            f.qel_WriteAO(h, 5, 0, 4, 1.0f);
            f.qel_WriteAO(h, 2, 0, 4, 1.0f);
            f.qel_WriteModuleSafeValueAO(h, 1, 0, 4, 12.5f);
            f.qel_ReadModulePowerOnValueAO(h, 3, 1, 2, nullptr);
            f.qel_SetModuleWDTConfig(h, 2, 1, 50, 0);
            f.qel_GetModuleWDTConfig(h, 2, &enable, &timeout, &mode);
            f.qel_RefreshModuleWDT(h, 2);
            f.uart_Close(h);
            f.qel_ResetModuleWDT(h, 2);
            f.uart_Open(u"COM1:");
            return 0;
        });
    });
    ASSERT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out + run.err, "") << "the trace reached the terminal";

    struct Expected {
        const char *link, *function, *arguments, *result, *value, *unit, *reason;
    };
    const Expected expected[] = {
        // The empty text's link says where it came from.
        {"builtin", "uart_Open", "connection=\"\"", "1",
         "from the built-in rack: no TRELVIK_LINK and no /nonexistent-trelvik/trelvik/link", "",
         ""},
        {"builtin", "qel_WriteAO", "handle=1 slot=1 channel=2 total=4 value=2.5", "TRUE", "2.5",
         "V", ""},
        {"builtin", "qel_ReadAO", "handle=1 slot=1 channel=2 total=4", "TRUE", "2.5", "V", ""},
        {"builtin", "qel_WriteAO", "handle=1 slot=5 channel=0 total=4 value=1", "FALSE", "1", "",
         "slot 5 is empty"},
        {"builtin", "qel_WriteAO", "handle=1 slot=2 channel=0 total=4 value=1", "FALSE", "1", "mA",
         "the module in slot 2 has 8 channels, not 4"},
        {"builtin", "qel_WriteModuleSafeValueAO", "handle=1 slot=1 channel=0 total=4 value=12.5",
         "FALSE", "12.5", "V", "12.5 V is outside -10 V to +10 V"},
        {"builtin", "qel_ReadModulePowerOnValueAO", "handle=1 slot=3 channel=1 total=2 value=null",
         "FALSE", "", "", "no place was given for the result (a null pointer)"},
        {"builtin", "qel_SetModuleWDTConfig", "handle=1 slot=2 enable=1 timeout=50 mode=0", "TRUE",
         "", "", ""},
        {"builtin", "qel_GetModuleWDTConfig", "handle=1 slot=2", "TRUE",
         "enable=1 timeout=50 mode=0", "0.1 s", ""},
        {"builtin", "qel_RefreshModuleWDT", "handle=1 slot=2", "TRUE", "", "", ""},
        {"builtin", "uart_Close", "handle=1", "TRUE", "", "", ""},
        {"-", "qel_ResetModuleWDT", "handle=1 slot=2", "FALSE", "", "", "handle 1 is not open"},
        {"-", "uart_Open", "connection=\"COM1:\"", "0", "", "",
         "\"COM1:\" names no link: \"COM1:\" at character 1 is no kind of link: a link is "
         "builtin, tcp:HOST[:PORT], rtuovertcp:HOST[:PORT] or "
         "rtu:DEVICE[,BAUD[,PARITY[,DATA[,STOP]]]]"},
    };
    std::vector<rack::TraceEntry> entries = traceEntries(home.path() + "/trelvik/trace.log");
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) {
        const rack::TraceEntry &entry = entries[i];
        const Expected &want = expected[i];
        rack::TraceEntry wanted{entry.time,     std::to_string(run.pid),
                                want.link,      want.function,
                                want.arguments, want.result,
                                want.value,     want.unit,
                                want.reason,    {}};
        EXPECT_EQ(entry, wanted) << "call " << i << ": " << rack::formatTraceLine(entry);
        EXPECT_THAT(entry.time, testing::MatchesRegex("20[0-9-]+ [0-9:]+\\.[0-9][0-9][0-9]"));
    }
}

TEST(SharedLibrary, ATraceThatCannotBeWrittenFailsNoCall) {
    TempDir home;
    rack_test::WriteFile(home.path() + "/file", "");
    for (std::string trace : {home.path() + "/file/trace.log", std::string("off")}) {
        rack_test::ChildResult run = runChild(home.path(), [&] {
            setenv("TRELVIK_TRACE", trace.c_str(), 1);
            return withLibrary([](const ModuleAccess &f) {
                DWORD h = f.uart_Open(u"");
                bool ok = h != 0 && f.qel_WriteAO(h, 1, 0, 4, 1.0f) && f.uart_Close(h);
                return ok ? 0 : 1;
            });
        });
        EXPECT_EQ(run.exitStatus, 0) << trace;
        EXPECT_EQ(run.out + run.err, "") << trace;
        EXPECT_FALSE(rack_test::fileExists(home.path() + "/trelvik/trace.log")) << trace;
    }
}

} // namespace
