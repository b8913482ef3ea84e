// trelvik-rack discover and readdress against imitated slaves on a socat
// line, each at its own address and baud rate, one silent and one at a
// rate the sweep does not try, and through a gateway onto that line
// that answers 0x0B for a unit nobody answers.
#include "pty_pair.h"
#include "served_rack.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <regex>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using rack_test::TempDir;
using testing::HasSubstr;

// imitated_bus in a child process, until it says it is ready.
class ImitatedBus {
public:
    template <class Ends>
    ImitatedBus(const Ends &pty, std::vector<std::string> slaves, const std::string &gateway = "") {
        std::vector<std::string> argv = {IMITATED_BUS_PATH, "--line", pty.serverEnd, "--master",
                                         pty.linkEnd};
        if (!gateway.empty())
            argv.insert(argv.end(), {"--gateway", gateway});
        argv.insert(argv.end(), slaves.begin(), slaves.end());
        int out[2];
        if (pipe(out) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            rack_test::execProgram(argv);
            _exit(127);
        }
        close(out[1]);
        FILE *said = fdopen(out[0], "r");
        char line[64];
        while (std::fgets(line, sizeof line, said)) {
            if (std::sscanf(line, "gateway %d", &port_) == 1)
                continue;
            ready_ = std::string(line) == "ready\n";
            break;
        }
        std::fclose(said);
    }
    ~ImitatedBus() {
        ::kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    bool ready() const { return ready_; }
    int port() const { return port_; }

private:
    pid_t pid_ = -1;
    int port_ = 0;
    bool ready_ = false;
};

rack_test::ChildResult rackTool(const TempDir &home, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), TRELVIK_RACK_PATH);
    return rack_test::runProgram(home.path(), arguments);
}

// Each device of discover's --json as "UNIT ANSWER LINK WHERE".
std::set<std::string> devicesFound(const std::string &json) {
    static const std::regex device(
        R"re(\{"unit":(\d+),"answer":"(\w+)"(?:,"exception":(\d+))?,"link":(null|"[^"]*"),"profiles":\[[^\]]*\],(?:"baud":(\d+),"parity":"(\w)"|"host":"([^"]*)","port":(\d+))(?:,"identification":\{[^}]*\})?\})re");
    std::set<std::string> found;
    for (std::sregex_iterator at(json.begin(), json.end(), device), end; at != end; ++at) {
        const std::smatch &m = *at;
        std::string answer = m[2].str() + (m[3].matched ? " " + m[3].str() : "");
        std::string where = m[5].matched ? m[5].str() + "," + m[6].str() : m[7].str();
        found.insert(m[1].str() + " " + answer + " " + m[4].str() + " " + where);
    }
    return found;
}

// Planted: units 1 and 20 at 19200 baud; 4, 7 and 12 at 9600; 15 silent; 9
// at 38400, which the sweep does not try. (A pseudo-terminal keeps no
// parity: each slave answers at every parity of its baud rate.)
const std::vector<std::string> kPlanted = {
    "1:wago-750-352@19200",
    "20:waveshare-ao8-current@19200",
    "7:waveshare-ao8-voltage@9600",
    "12:adam-6224@9600",
    "4:isma-4u4a-h@9600",
    "15:silent@9600",
    "9:waveshare-ao8-voltage@38400",
};

TEST(Discover, SerialSweepFindsExactlyThePlantedSlaves) {
    TempDir dir, home;
    rack_test::PtyPair pty(dir.path());
    ImitatedBus bus(pty, kPlanted);
    ASSERT_TRUE(bus.ready());
    // A generous turnaround, so that a loaded machine is no absent device.
    rack_test::ChildResult found =
        rackTool(home, {"discover", "rtu:" + pty.linkEnd, "--units", "1-20", "--bauds",
                        "9600,19200", "--parities", "E", "--turnaround", "200", "--json"});
    ASSERT_EQ(found.exitStatus, 0) << found.err;
    EXPECT_THAT(found.err,
                HasSubstr("asks 20 units at 2 line settings (9600,E 19200,E): at most "));
    const std::string rtu = "\"rtu:" + pty.linkEnd;
    const std::set<std::string> expected = {
        "1 answered " + rtu + ",19200,E,8,1,profile=wago-750-352\" 19200,E",
        "20 answered " + rtu + ",19200,E,8,1,profile=waveshare-ao8-current\" 19200,E",
        "7 answered " + rtu + ",9600,E,8,1,profile=waveshare-ao8-current\" 9600,E",
        // No profile tells an ADAM-6224 or an iSMA module apart.
        "12 answered null 9600,E",
        // Register 0 is no iSMA register: a device all the same.
        "4 exception 2 null 9600,E",
    };
    EXPECT_EQ(devicesFound(found.out), expected) << found.out;
    EXPECT_THAT(found.out, HasSubstr("\"answered\":4,\"exception\":1,\"absent\":0,\"silent\":35"));
    EXPECT_THAT(found.out, HasSubstr("\"profiles\":[\"waveshare-ao8-current\","
                                     "\"waveshare-ao8-voltage\"]"));
}

TEST(Discover, GatewaysAbsentUnitsAreNoDevices) {
    TempDir dir, home;
    rack_test::PtyPair pty(dir.path());
    ImitatedBus bus(pty, kPlanted, "19200");
    ASSERT_TRUE(bus.ready());
    ASSERT_GT(bus.port(), 0);
    const std::string link = "tcp:127.0.0.1:" + std::to_string(bus.port());
    rack_test::ChildResult found = rackTool(home, {"discover", link, "--units", "1-20", "--json"});
    ASSERT_EQ(found.exitStatus, 0) << found.err;
    const std::set<std::string> expected = {
        "1 answered \"" + link + ",profile=wago-750-352\" 127.0.0.1",
        "20 answered \"" + link + ",profile=waveshare-ao8-current\" 127.0.0.1",
    };
    EXPECT_EQ(devicesFound(found.out), expected) << found.out;
    EXPECT_THAT(found.out, HasSubstr("\"answered\":2,\"exception\":0,\"absent\":18,\"silent\":0"));

    // The text names each device with its link.
    rack_test::ChildResult text = rackTool(home, {"discover", link, "--units", "1-20"});
    EXPECT_THAT(text.out, HasSubstr("2 answered, 0 answered with an exception, 18 absent"));
    EXPECT_THAT(text.out, HasSubstr("unit 1 at 127.0.0.1:" + std::to_string(bus.port()) +
                                    ": answered\n  link " + link + ",profile=wago-750-352\n"));
}

// The line behind a transparent serial server (socat between a loopback
// port and a pseudo-terminal), at the server's own settings.
TEST(Discover, RtuOverTcpSweepsTheLineBehindTheServer) {
    TempDir dir, home;
    const int port = rack_test::unusedPort();
    const std::string line = dir.path() + "/line";
    // The pseudo-terminal first: socat makes it before it listens.
    struct Socat {
        pid_t pid = fork();
        ~Socat() {
            ::kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
    } socat;
    if (socat.pid == 0) {
        rack_test::execProgram(
            {"/usr/bin/socat", "pty,raw,echo=0,link=" + line,
             "tcp-listen:" + std::to_string(port) + ",bind=127.0.0.1,reuseaddr"});
        _exit(127);
    }
    for (int look = 0; look < 500 && !rack_test::fileExists(line); ++look)
        usleep(10000);
    // socat leaves its pseudo-terminal at 38400 baud.
    struct LineEnds {
        std::string serverEnd, linkEnd;
    } ends{line, line};
    ImitatedBus bus(ends, {"6:waveshare-ao8-voltage@38400", "8:adam-6224@38400"});
    ASSERT_TRUE(bus.ready());
    const std::string link = "rtuovertcp:127.0.0.1:" + std::to_string(port);
    rack_test::ChildResult found = rackTool(home, {"discover", link, "--units", "1-10", "--json"});
    ASSERT_EQ(found.exitStatus, 0) << found.err;
    const std::set<std::string> expected = {
        "6 answered \"" + link + ",profile=waveshare-ao8-current\" 127.0.0.1",
        "8 answered null 127.0.0.1",
    };
    EXPECT_EQ(devicesFound(found.out), expected) << found.out;
}

// The hosts of a loopback range: those served are found, the others are
// no devices.
TEST(Discover, RangeOfHostsFindsTheServedOnes) {
    TempDir home;
    // Off 127.0.0.1, where other servers may hold the same port number.
    rack_test::ServedRack rack(home.path(), {"--listen", "127.83.41.3:0"});
    ASSERT_TRUE(rack.running()) << rack.log();
    const std::string port = std::to_string(rack.port());
    rack_test::ChildResult found =
        rackTool(home, {"discover", "tcp:127.83.41.0/29:" + port, "--json"});
    ASSERT_EQ(found.exitStatus, 0) << found.err;
    EXPECT_THAT(found.err, HasSubstr("asks 6 hosts (127.83.41.1 to 127.83.41.6)"));
    const std::set<std::string> expected = {"1 answered \"tcp:127.83.41.3:" + port +
                                            "\" 127.83.41.3"};
    EXPECT_EQ(devicesFound(found.out), expected) << found.out;
    EXPECT_THAT(found.out, HasSubstr("\"identification\":{\"vendor\":\"Trelvik\""));
}

TEST(Discover, RefusesWhatIsNoSweep) {
    TempDir home;
    for (std::vector<std::string> arguments : {std::vector<std::string>{"discover", "builtin"},
                                               {"discover", "tcp:127.0.0.1,profile=adam-6224"},
                                               {"discover", "tcp:127.0.0.0/8"},
                                               {"discover", "tcp:127.0.0.1", "--bauds", "9600"},
                                               {"discover", "rtu:/dev/null", "--parities", "X"},
                                               {"discover", "rtu:/dev/null", "--units", "9-3"}}) {
        rack_test::ChildResult refused = rackTool(home, arguments);
        EXPECT_EQ(refused.exitStatus, 2) << arguments[1] << refused.err;
    }
}

TEST(Readdress, TheModuleAnswersAtItsNewAddress) {
    TempDir dir, home;
    rack_test::PtyPair pty(dir.path());
    rack_test::ServedRack served(dir.path(), {"--profile", "waveshare-ao8-voltage", "--modules",
                                              "7", "--rtu", pty.serverEnd + ",9600,N,8,1"});
    ASSERT_TRUE(served.running()) << served.log();
    const std::string link = "rtu:" + pty.linkEnd + ",profile=waveshare-ao8-voltage";
    rack_test::ChildResult moved = rackTool(home, {"readdress", "7", "9", "--link", link});
    ASSERT_EQ(moved.exitStatus, 0) << moved.err;
    EXPECT_EQ(moved.out,
              "unit 7 is now unit 9 (register 0x4000 of profile waveshare-ao8-voltage)\n");
    EXPECT_EQ(rackTool(home, {"set", "9.0", "output", "2.5", "--link", link}).exitStatus, 0);
    rack_test::ChildResult read = rackTool(home, {"get", "9.0", "output", "--link", link});
    EXPECT_EQ(read.out, "2.5 V\n") << read.err;
    rack_test::ChildResult gone = rackTool(home, {"get", "7.0", "output", "--link", link});
    EXPECT_EQ(gone.exitStatus, 1);
    EXPECT_THAT(gone.err, HasSubstr("no answer"));
    // Only the new address answers a sweep.
    rack_test::ChildResult found =
        rackTool(home, {"discover", "rtu:" + pty.linkEnd + ",9600,N", "--units", "6-10",
                        "--turnaround", "200", "--json"});
    EXPECT_EQ(devicesFound(found.out),
              std::set<std::string>{"9 answered \"rtu:" + pty.linkEnd +
                                    ",9600,N,8,1,profile=waveshare-ao8-current\" 9600,N"})
        << found.out;
}

TEST(Readdress, RefusedWithTheReason) {
    TempDir home;
    rack_test::ServedRack served(home.path(), {"--profile", "adam-6224"});
    ASSERT_TRUE(served.running()) << served.log();
    const struct {
        std::string link, reason;
    } cases[] = {
        {served.link() + ",profile=adam-6224",
         "profile adam-6224 names no register for the device's address"},
        {served.link(), "the rack's own map keeps no unit address in a register"},
        {"builtin", "the built-in rack has no unit address to change"},
    };
    for (const auto &c : cases) {
        rack_test::ChildResult refused = rackTool(home, {"readdress", "1", "2", "--link", c.link});
        EXPECT_EQ(refused.exitStatus, 1) << c.link;
        EXPECT_THAT(refused.err, HasSubstr(c.reason));
    }
    // Onto an address that answers already: two devices there could never
    // be told apart.
    TempDir dir;
    rack_test::PtyPair pty(dir.path());
    ImitatedBus bus(pty, {"3:waveshare-ao8-voltage@9600", "4:waveshare-ao8-voltage@9600"});
    ASSERT_TRUE(bus.ready());
    rack_test::ChildResult taken =
        rackTool(home, {"readdress", "3", "4", "--link",
                        "rtu:" + pty.linkEnd + ",profile=waveshare-ao8-voltage"});
    EXPECT_EQ(taken.exitStatus, 1);
    EXPECT_THAT(taken.err, HasSubstr("unit 4 answers already"));
}

} // namespace
