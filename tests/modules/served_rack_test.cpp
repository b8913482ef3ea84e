// The module library over Modbus TCP against trelvik-rack serve in a child
// process: the same answers as the built-in rack, a rack that outlives its
// clients, and faults of the link and the peer.
#include "module_library.h"
#include "served_rack.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <functional>
#include <latch>
#include <limits>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

using rack::ModuleLibrary;
using rack_test::ServedRack;
using rack_test::TempDir;
using namespace std::chrono_literals;

ModuleLibrary libraryFor(const std::string &link) {
    return ModuleLibrary([]() -> rack::Rack { std::abort(); },
                         [link] {
                             return rack::DefaultLink{link, "the test", ""};
                         });
}

// The same calls, whatever the link; one word per result.
std::string transcript(ModuleLibrary &library) {
    constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
    std::ostringstream out;
    uint32_t h = library.open(u"");
    float value = -99.0f;
    int enable = -1, mode = -1;
    uint32_t timeout = 99;
    auto read = [&](bool result) {
        out << result << ' ' << value << ' ';
        value = -99.0f;
    };
    out << (h != 0) << ' ';
    out << library.writeOutput(h, 1, 1, 4, -2.5f) << library.writeOutput(h, 2, 7, 8, 20.0f)
        << library.writePowerOnValue(h, 1, 0, 4, 7.5f) << library.writeSafeValue(h, 3, 1, 2, 0.5f)
        << ' ';
    read(library.readOutput(h, 1, 1, 4, &value));
    read(library.readOutput(h, 2, 7, 8, &value));
    read(library.readPowerOnValue(h, 1, 0, 4, &value));
    read(library.readSafeValue(h, 3, 1, 2, &value));
    // Refusals: slot, total, channel, range, not a number, null pointers.
    out << library.writeOutput(h, 0, 0, 4, 1.0f) << library.writeOutput(h, 8, 0, 4, 1.0f)
        << library.writeOutput(h, -1, 0, 4, 1.0f) << library.writeOutput(h, 1, 0, 3, 1.0f)
        << library.writeOutput(h, 1, 4, 4, 1.0f) << library.writeOutput(h, 1, -1, 4, 1.0f)
        << library.writeOutput(h, 1, 0, 4, 10.5f) << library.writePowerOnValue(h, 2, 0, 8, -0.5f)
        << library.writeSafeValue(h, 1, 0, 4, kNaN)
        << library.writeOutput(h, 1, 0, 4, std::numeric_limits<float>::infinity())
        << library.readOutput(h, 1, 0, 4, nullptr)
        << library.getWatchdogConfig(h, 1, nullptr, &timeout, &mode) << ' ';
    read(library.readSafeValue(h, 4, 0, 4, &value));
    read(library.readPowerOnValue(h, 2, 8, 8, &value));
    // The watchdog.
    out << library.setWatchdogConfig(h, 2, 1, 600, 0) << library.setWatchdogConfig(h, 2, 1, 0, 1)
        << library.setWatchdogConfig(h, 2, 2, 10, 0) << library.setWatchdogConfig(h, 5, 1, 10, 0)
        << library.setWatchdogConfig(h, 2, 1, 65536, 0) << ' ';
    out << library.getWatchdogConfig(h, 2, &enable, &timeout, &mode) << ' ' << enable << ' '
        << timeout << ' ' << mode << ' ';
    out << library.refreshWatchdog(h, 2) << library.resetWatchdog(h, 2)
        << library.refreshWatchdog(h, 6) << library.resetWatchdog(h, 9) << ' ';
    out << library.close(h) << library.writeOutput(h, 1, 0, 4, 1.0f) << library.close(h);
    return out.str();
}

TEST(ServedRack, AnswersAsTheBuiltinRackDoes) {
    TempDir builtinHome, servedHome;
    rack_test::FakeClock clock;
    ModuleLibrary builtin(rack::Rack(rack::defaultLayout(),
                                     rack::StateFile(builtinHome.stateFile()), clock.source()));
    ServedRack served(servedHome.path());
    ASSERT_TRUE(served.running()) << served.log();
    ModuleLibrary overTcp = libraryFor(served.link());
    std::string expected = transcript(builtin);
    EXPECT_EQ(transcript(overTcp), expected);
    EXPECT_EQ(expected.substr(0, 7), "1 1111 ") << expected;
    EXPECT_EQ(served.stop(), 0);
    EXPECT_NE(served.log().find("stopped by"), std::string::npos) << served.log();
}

TEST(ServedRack, OutputsLastWhileItRunsAndTheWatchdogCountsWithNoClient) {
    TempDir home;
    ServedRack served(home.path());
    ASSERT_TRUE(served.running()) << served.log();
    {
        ModuleLibrary program = libraryFor(served.link());
        uint32_t h = program.open(u"");
        ASSERT_TRUE(program.writeOutput(h, 1, 2, 4, 6.5f));
        ASSERT_TRUE(program.writeSafeValue(h, 3, 0, 2, 8.0f));
        ASSERT_TRUE(program.writeOutput(h, 3, 0, 2, 1.0f));
        ASSERT_TRUE(program.setWatchdogConfig(h, 3, 1, 1, 0)); // a tenth of a second
        program.close(h);
    }
    // Another program, long after: the outputs are still there, and the
    // watchdog that nobody refreshed has put slot 3 in its safe state.
    std::this_thread::sleep_for(300ms);
    ModuleLibrary next = libraryFor(served.link());
    uint32_t h = next.open(u"");
    float value = 0;
    EXPECT_TRUE(next.readOutput(h, 1, 2, 4, &value));
    EXPECT_EQ(value, 6.5f);
    EXPECT_TRUE(next.readOutput(h, 3, 0, 2, &value));
    EXPECT_EQ(value, 8.0f);
    EXPECT_FALSE(next.writeOutput(h, 3, 0, 2, 2.0f));
    EXPECT_TRUE(next.resetWatchdog(h, 3));
    EXPECT_TRUE(next.setWatchdogConfig(h, 3, 0, 0, 0));
    EXPECT_TRUE(next.writeOutput(h, 3, 0, 2, 2.0f));
    next.close(h);
    EXPECT_NE(served.log().find("outputs held in the safe state"), std::string::npos)
        << served.log();
}

TEST(ServedRack, TwoClientsKeepEachOthersSettings) {
    TempDir home;
    ServedRack served(home.path());
    ASSERT_TRUE(served.running()) << served.log();
    ModuleLibrary first = libraryFor(served.link()), second = libraryFor(served.link());
    for (int round = 0; round < 20; ++round) {
        uint32_t a = first.open(u""), b = second.open(u"");
        ASSERT_TRUE(first.writePowerOnValue(a, 2, 0, 8, float(round)));
        ASSERT_TRUE(second.writeSafeValue(b, 2, 1, 8, float(round) / 2));
        first.close(a);
        second.close(b);
    }
    ASSERT_EQ(served.stop(), 0);
    ServedRack again(home.path());
    ModuleLibrary check = libraryFor(again.link());
    uint32_t h = check.open(u"");
    float powerOn = 0, safe = 0;
    EXPECT_TRUE(check.readPowerOnValue(h, 2, 0, 8, &powerOn));
    EXPECT_TRUE(check.readSafeValue(h, 2, 1, 8, &safe));
    EXPECT_EQ(powerOn, 19.0f);
    EXPECT_EQ(safe, 9.5f);
}

// Each client its own connection and its own place: every write succeeds
// and the last one of each is what stays. All 32 are connected before any
// writes, so the server holds them all at once; a few writes each are
// enough to interleave them (the load itself is bench/modbus_load's).
TEST(ServedRack, ThirtyTwoClientsAtOnce) {
    TempDir home;
    ServedRack served(home.path());
    ASSERT_TRUE(served.running()) << served.log();
    enum class Table { Output, PowerOn, Safe };
    struct Place {
        int slot, channel, total;
        Table table;
    };
    // The rack's 14 channels give 42 places: the first 32 of them.
    std::vector<Place> places;
    for (Table table : {Table::Output, Table::PowerOn, Table::Safe}) {
        for (int slot = 1; slot <= 3; ++slot) {
            int total = rack::defaultLayout()[slot]->channels;
            for (int channel = 0; channel < total; ++channel)
                places.push_back({slot, channel, total, table});
        }
    }
    places.resize(32);
    constexpr int kWrites = 20;
    std::latch connected(std::ptrdiff_t(places.size()));
    std::atomic<int> refused{0};
    std::vector<std::thread> clients;
    for (const Place &place : places) {
        clients.emplace_back([&, place] {
            ModuleLibrary library = libraryFor(served.link() + ",timeout=10000");
            uint32_t h = library.open(u"");
            connected.arrive_and_wait();
            for (int i = 1; i <= kWrites; ++i) {
                float value = float(i % 100) / 10.0f;
                auto write = place.table == Table::Output    ? &ModuleLibrary::writeOutput
                             : place.table == Table::PowerOn ? &ModuleLibrary::writePowerOnValue
                                                             : &ModuleLibrary::writeSafeValue;
                bool done = (library.*write)(h, place.slot, place.channel, place.total, value);
                if (!done)
                    ++refused;
            }
            library.close(h);
        });
    }
    for (std::thread &client : clients)
        client.join();
    EXPECT_EQ(refused, 0) << served.log();
    ModuleLibrary check = libraryFor(served.link());
    uint32_t h = check.open(u"");
    for (const Place &place : places) {
        float value = -1;
        auto read = place.table == Table::Output    ? &ModuleLibrary::readOutput
                    : place.table == Table::PowerOn ? &ModuleLibrary::readPowerOnValue
                                                    : &ModuleLibrary::readSafeValue;
        EXPECT_TRUE((check.*read)(h, place.slot, place.channel, place.total, &value));
        EXPECT_EQ(value, float(kWrites % 100) / 10.0f) << place.slot << "/" << place.channel;
    }
}

TEST(ServedRack, NoServerAndAServerKilledAndBack) {
    ModuleLibrary nobody = libraryFor("tcp:127.0.0.1:" + std::to_string(rack_test::unusedPort()));
    uint32_t none = nobody.open(u"");
    EXPECT_EQ(none, 0u);
    EXPECT_FALSE(nobody.writeOutput(none, 1, 0, 4, 1.0f));

    TempDir home;
    auto served = std::make_unique<ServedRack>(home.path());
    ASSERT_TRUE(served->running()) << served->log();
    const int port = served->port();
    ModuleLibrary program = libraryFor(served->link());
    uint32_t h = program.open(u"");
    ASSERT_TRUE(program.writePowerOnValue(h, 1, 0, 4, 3.0f));
    served->kill();
    EXPECT_FALSE(program.writeOutput(h, 1, 0, 4, 1.0f)) << "a connection to a dead server";
    program.close(h);
    EXPECT_EQ(program.open(u""), 0u);

    served = std::make_unique<ServedRack>(
        home.path(), std::vector<std::string>{"--listen", "127.0.0.1:" + std::to_string(port)});
    ASSERT_TRUE(served->waitForLog("serving the simulated rack")) << served->log();
    h = program.open(u"");
    ASSERT_NE(h, 0u);
    float value = 0;
    EXPECT_TRUE(program.readPowerOnValue(h, 1, 0, 4, &value));
    EXPECT_EQ(value, 3.0f);
    program.close(h);
}

// A socket of the test's own on loopback.
int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST(ServedRack, GarbageAndHalfRequestsHoldUpNoOtherClient) {
    TempDir home;
    ServedRack served(home.path());
    ASSERT_TRUE(served.running()) << served.log();
    ModuleLibrary program = libraryFor(served.link());

    // Half of a request, left hanging; the rest of another that never comes.
    int half = connectTo(served.port());
    const uint8_t header[] = {0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03};
    ASSERT_EQ(send(half, header, 5, 0), 5);
    int short_ = connectTo(served.port());
    ASSERT_EQ(send(short_, header, sizeof header, 0), ssize_t(sizeof header));
    // Bytes that are no request at all, and a request with a foreign protocol.
    int garbage = connectTo(served.port());
    const char noise[] = "GET / HTTP/1.1\r\nHost: rack\r\n\r\n";
    ASSERT_EQ(send(garbage, noise, sizeof noise - 1, 0), ssize_t(sizeof noise - 1));

    for (int i = 0; i < 20; ++i) {
        uint32_t h = program.open(u"");
        float value = -1;
        EXPECT_TRUE(program.writeOutput(h, 2, 3, 8, float(i)));
        EXPECT_TRUE(program.readOutput(h, 2, 3, 8, &value));
        EXPECT_EQ(value, float(i));
        program.close(h);
    }
    EXPECT_TRUE(served.waitForLog("did not arrive whole")) << served.log();
    EXPECT_TRUE(served.waitForLog("not Modbus")) << served.log();
    // Closed by the server (with the unread bytes, a reset); a bound in case it never is.
    const timeval patience = {30, 0};
    setsockopt(half, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
    char byte;
    errno = 0;
    EXPECT_LE(recv(half, &byte, 1, 0), 0);
    EXPECT_NE(errno, EAGAIN) << "the half request's connection stayed open";
    close(half);
    close(short_);
    close(garbage);
    uint32_t h = program.open(u"");
    EXPECT_TRUE(program.refreshWatchdog(h, 1));
    program.close(h);
}

// A peer that takes the connection and never answers: each call gives up
// within the response time.
TEST(ServedRack, APeerThatNeverAnswers) {
    int port = 0;
    int listener = rack_test::loopbackListener(&port);
    ModuleLibrary program = libraryFor("tcp:127.0.0.1:" + std::to_string(port) + ",timeout=100");
    uint32_t h = program.open(u"");
    ASSERT_NE(h, 0u) << "the kernel completes the connection even if nobody accepts it";
    float value = -1;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(program.readOutput(h, 1, 0, 4, &value));
    EXPECT_EQ(program.refusal(), "no answer from tcp:127.0.0.1:" + std::to_string(port) +
                                     ",timeout=100 within 100 ms");
    EXPECT_FALSE(program.writeOutput(h, 1, 0, 4, 1.0f));
    EXPECT_FALSE(program.resetWatchdog(h, 1));
    EXPECT_EQ(value, -1.0f);
    // Generous: three calls of at most a tenth of a second each, a slow machine.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20s);
    program.close(h);
    close(listener);
}

} // namespace

namespace {

TEST(ServedRack, CannotListenSaysWhyInOneLine) {
    TempDir home;
    ServedRack first(home.path());
    ASSERT_TRUE(first.running()) << first.log();
    const std::string taken = "127.0.0.1:" + std::to_string(first.port());
    struct Case {
        std::vector<std::string> arguments;
        const char *message;
    };
    const Case cases[] = {
        {{"serve", "--listen", taken}, "cannot listen on 127.0.0.1:"},
        {{"serve", "--listen", "192.0.2.1:1502"}, "cannot listen on 192.0.2.1:1502"},
        {{"serve", "--listen", "127.0.0.1:0", "--rtu", home.path() + "/no-such-tty"},
         "cannot open"},
    };
    for (const Case &c : cases) {
        std::vector<std::string> argv = {TRELVIK_RACK_PATH};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        rack_test::ChildResult result = rack_test::runProgram(home.path(), argv);
        EXPECT_EQ(result.exitStatus, 1) << c.message;
        EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
        EXPECT_EQ(result.err.back(), '\n');
        EXPECT_EQ(result.err.find('\n'), result.err.size() - 1) << "more than one line";
    }
}

TEST(ServedRack, WarnsWhenListeningBeyondLoopbackAndEndsOnSigint) {
    TempDir home;
    ServedRack loopback(home.path());
    ASSERT_TRUE(loopback.running());
    EXPECT_EQ(loopback.log().find("warning"), std::string::npos) << loopback.log();

    TempDir other;
    ServedRack everywhere(other.path(), {"--listen", "0.0.0.0:0"});
    ASSERT_TRUE(everywhere.running()) << everywhere.log();
    EXPECT_NE(everywhere.log().find("warning: 0.0.0.0:"), std::string::npos) << everywhere.log();
    EXPECT_NE(everywhere.log().find("no authentication"), std::string::npos);
    EXPECT_EQ(everywhere.interrupt(), 0);
    EXPECT_NE(everywhere.log().find("stopped by Interrupt"), std::string::npos) << everywhere.log();
}

} // namespace

namespace {

// Why each call failed, over the link: the served rack's refusals, the
// Modbus exceptions mapped back to the built-in rack's words, and the
// link's own faults.
TEST(ServedRack, RefusalsSayWhyInTheBuiltinRacksWords) {
    TempDir home;
    ServedRack served(home.path());
    ASSERT_TRUE(served.running()) << served.log();
    ModuleLibrary program = libraryFor(served.link());
    uint32_t h = program.open(u"");
    ASSERT_NE(h, 0u);
    float value = 0;
    struct Case {
        const char *reason;
        std::function<bool()> call;
    };
    const Case cases[] = {
        {"slot 0 is empty", [&] { return program.writeOutput(h, 0, 0, 4, 1.0f); }},
        {"slot 5 is empty", [&] { return program.setWatchdogConfig(h, 5, 1, 10, 0); }},
        {"slot 6 is empty", [&] { return program.resetWatchdog(h, 6); }},
        {"slot 8 is outside the rack", [&] { return program.writeOutput(h, 8, 0, 4, 1.0f); }},
        {"slot 9 is outside the rack", [&] { return program.refreshWatchdog(h, 9); }},
        {"slot -1 is outside the rack", [&] { return program.readOutput(h, -1, 0, 4, &value); }},
        {"the module in slot 1 has 4 channels, not 3",
         [&] { return program.writeOutput(h, 1, 0, 3, 1.0f); }},
        {"channel 8 is outside 0 to 7", [&] { return program.readSafeValue(h, 2, 8, 8, &value); }},
        {"10.5 V is outside -10 V to +10 V",
         [&] { return program.writeOutput(h, 1, 0, 4, 10.5f); }},
        {"-0.5 mA is outside 0 mA to 20 mA",
         [&] { return program.writePowerOnValue(h, 2, 0, 8, -0.5f); }},
        {"no place was given for the result (a null pointer)",
         [&] { return program.readOutput(h, 1, 0, 4, nullptr); }},
        {"watchdog mode 1 is not 0, the only mode",
         [&] { return program.setWatchdogConfig(h, 2, 1, 10, 1); }},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(c.call()) << c.reason;
        EXPECT_EQ(program.refusal(), c.reason);
    }

    // The safe state, refused by the module itself.
    ASSERT_TRUE(program.setWatchdogConfig(h, 3, 1, 1, 0));
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(program.writeOutput(h, 3, 0, 2, 1.0f));
    EXPECT_EQ(program.refusal(),
              "module in slot 3 is in its safe state (watchdog expired): writes refused until "
              "Reset WDT");
    EXPECT_TRUE(program.resetWatchdog(h, 3));
    EXPECT_TRUE(program.setWatchdogConfig(h, 3, 0, 0, 0));

    // The link's faults: the server gone, nobody listening.
    served.kill();
    EXPECT_FALSE(program.writeOutput(h, 1, 0, 4, 1.0f));
    EXPECT_EQ(program.refusal(), "connection to " + served.link() + " lost");
    program.close(h);
    EXPECT_EQ(program.open(u""), 0u);
    EXPECT_EQ(program.refusal(), "connection refused by " + served.link());

    // A host name with no address is said to be that, not a refusal.
    ModuleLibrary nowhere = libraryFor("tcp:rack-cab3.invalid:1502");
    EXPECT_EQ(nowhere.open(u""), 0u);
    EXPECT_EQ(nowhere.refusal(), "cannot find the address of rack-cab3.invalid");
}

// A watchdog that expires while the memory cannot take the safe state: the
// module is in its safe state all the same, the log says so, and the flag is
// stored once the memory takes it, so that a restart keeps the module safe.
TEST(ServedRack, ASafeStateTheMemoryCannotTakeIsRetriedUntilStored) {
    TempDir home;
    auto served = std::make_unique<ServedRack>(home.path());
    ASSERT_TRUE(served->running()) << served->log();
    ModuleLibrary program = libraryFor(served->link());
    uint32_t h = program.open(u"");
    ASSERT_TRUE(program.setWatchdogConfig(h, 3, 1, 3, 0));
    // The memory's directory taken away and a plain file in its place.
    const std::string directory = home.path() + "/trelvik";
    ASSERT_EQ(rename(directory.c_str(), (directory + ".away").c_str()), 0);
    rack_test::WriteFile(directory, "");
    ASSERT_TRUE(served->waitForLog("the safe state of slot 3 could not be stored"))
        << served->log();
    EXPECT_FALSE(program.writeOutput(h, 3, 0, 2, 1.0f));
    EXPECT_THAT(program.refusal(), testing::HasSubstr("is in its safe state"));
    ASSERT_EQ(unlink(directory.c_str()), 0);
    ASSERT_EQ(rename((directory + ".away").c_str(), directory.c_str()), 0);
    ASSERT_TRUE(served->waitForLog("the safe state of slot 3 is stored now")) << served->log();
    program.close(h);

    served->kill();
    served = std::make_unique<ServedRack>(home.path());
    ASSERT_TRUE(served->running()) << served->log();
    ModuleLibrary again = libraryFor(served->link());
    h = again.open(u"");
    EXPECT_FALSE(again.writeOutput(h, 3, 0, 2, 1.0f));
    EXPECT_THAT(again.refusal(), testing::HasSubstr("is in its safe state"));
    EXPECT_TRUE(again.resetWatchdog(h, 3));
    again.close(h);
}

TEST(ServedRack, MemoryTheModuleCannotStoreIsSaidSo) {
    TempDir home;
    // A plain file where the memory's directory should be.
    rack_test::WriteFile(home.path() + "/trelvik", "");
    ServedRack served(home.path());
    ASSERT_TRUE(served.running()) << served.log();
    ModuleLibrary program = libraryFor(served.link());
    uint32_t h = program.open(u"");
    EXPECT_FALSE(program.writePowerOnValue(h, 1, 0, 4, 1.0f));
    EXPECT_EQ(program.refusal(), "memory could not be stored by the module in slot 1");
    program.close(h);
}

} // namespace

namespace {

TEST(ServedRack, ShowAndResetOverTheLink) {
    TempDir home;
    ServedRack served(home.path());
    ASSERT_TRUE(served.running()) << served.log();
    ModuleLibrary program = libraryFor(served.link());
    uint32_t h = program.open(u"");
    ASSERT_TRUE(program.writeOutput(h, 2, 6, 8, 13.5f));
    ASSERT_TRUE(program.writeSafeValue(h, 2, 6, 8, 4.25f));
    ASSERT_TRUE(program.setWatchdogConfig(h, 1, 1, 1, 0));
    program.close(h);

    rack_test::ChildResult shown;
    for (int look = 0; look < 3000; ++look) {
        shown = rack_test::runProgram(home.path(),
                                      {TRELVIK_RACK_PATH, "show", "--link", served.link()});
        if (shown.out.find("safe state") != std::string::npos)
            break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(shown.exitStatus, 0) << shown.err;
    EXPECT_NE(shown.out.find("Link: " + served.link()), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("1, 1, 0"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("safe state"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("2     6            0.0000     4.2500    13.5000"), std::string::npos)
        << shown.out;

    rack_test::ChildResult reset =
        rack_test::runProgram(home.path(), {TRELVIK_RACK_PATH, "reset", "--link", served.link()});
    EXPECT_EQ(reset.exitStatus, 0) << reset.err;
    h = program.open(u"");
    float safe = -1;
    int enable = -1, mode = -1;
    uint32_t timeout = 99;
    EXPECT_TRUE(program.readSafeValue(h, 2, 6, 8, &safe));
    EXPECT_EQ(safe, 0.0f);
    EXPECT_TRUE(program.getWatchdogConfig(h, 1, &enable, &timeout, &mode));
    EXPECT_EQ(std::tie(enable, timeout, mode), std::tuple(0, 0u, 0));
    EXPECT_TRUE(program.writeOutput(h, 1, 0, 4, 1.0f)) << "still in the safe state after reset";
    program.close(h);

    rack_test::ChildResult unreachable = rack_test::runProgram(
        home.path(), {TRELVIK_RACK_PATH, "show", "--link",
                      "tcp:127.0.0.1:" + std::to_string(rack_test::unusedPort())});
    EXPECT_EQ(unreachable.exitStatus, 1);
    EXPECT_NE(unreachable.err.find("trelvik-rack: cannot reach"), std::string::npos)
        << unreachable.err;
}

} // namespace
