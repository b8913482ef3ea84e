// The Modbus links through Winsock and the Win32 serial calls, under Wine:
// a rack served in the test over IPv4 and IPv6, a dead server, a peer that
// never answers, a serial port that is not there, and where the empty link
// text leads.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "file_system.h"
#include "file_text.h"
#include "default_link.h"
#include "link_text.h"
#include "module_library.h"
#include "rack_server.h"
#include "state_file.h"

#include <gtest/gtest.h>

#include <modbus/modbus.h>

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

namespace {

using rack::ModuleLibrary;
namespace fs = std::filesystem;

ModuleLibrary libraryFor(const std::string &link) {
    return ModuleLibrary([]() -> rack::Rack { std::abort(); },
                         [link] { return rack::DefaultLink{link, "the test", ""}; });
}

// The system's own words for a Win32 error, as FormatMessage gives them.
std::string windowsText(DWORD code) {
    char buffer[512];
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, code, 0, buffer, sizeof buffer, nullptr);
    std::string text(buffer, length);
    while (!text.empty() && std::strchr("\r\n .", text.back()))
        text.pop_back();
    return text;
}

fs::path testDirectory() {
    fs::path directory = fs::temp_directory_path() /
                         ("trelvik-link-test-" + std::to_string(GetCurrentProcessId()) + "-" +
                          testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(directory);
    fs::create_directories(directory);
    return directory;
}

// A rack served on loopback through libmodbus, one client at a time, until
// the test ends.
class ServedRack {
public:
    explicit ServedRack(const char *host)
        : rack_(rack::defaultLayout(), rack::StateFile((testDirectory() / "rack.txt").string()),
                [] { return rack::Clock::time_point{std::chrono::hours(1)}; }),
          server_(rack_, rack::defaultLayout()) {
        context_ = modbus_new_tcp_pi(host, "0");
        listener_ = context_ ? modbus_tcp_pi_listen(context_, 1) : -1;
        sockaddr_storage address{};
        int size = sizeof address;
        if (listener_ != -1 &&
            getsockname(SOCKET(listener_), reinterpret_cast<sockaddr *>(&address), &size) == 0)
            port_ = ntohs(address.ss_family == AF_INET6
                              ? reinterpret_cast<sockaddr_in6 &>(address).sin6_port
                              : reinterpret_cast<sockaddr_in &>(address).sin_port);
        mapping_.nb_registers = 0x10000;
        mapping_.tab_registers = server_.registers();
        thread_ = std::thread([this] { serve(); });
    }
    ~ServedRack() {
        closesocket(SOCKET(listener_)); // ends the accept
        thread_.join();
        modbus_free(context_);
    }
    int port() const { return port_; }

private:
    void serve() {
        for (;;) {
            int client = modbus_tcp_pi_accept(context_, &listener_);
            if (client == -1)
                return;
            uint8_t request[MODBUS_TCP_MAX_ADU_LENGTH];
            int length;
            while ((length = modbus_receive(context_, request)) > 0) {
                int header = modbus_get_header_length(context_);
                int outcome = server_.answer(request[header - 1], request + header,
                                             static_cast<size_t>(length - header));
                if (outcome == rack::RackServer::kApplied)
                    modbus_reply(context_, request, length, &mapping_);
                else
                    modbus_reply_exception(context_, request, static_cast<unsigned>(outcome));
            }
            closesocket(SOCKET(client));
        }
    }

    rack::Rack rack_;
    rack::RackServer server_;
    modbus_mapping_t mapping_{};
    modbus_t *context_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// A loopback listener that takes connections into its backlog and never
// answers; once closed, its port is one nobody listens on.
class Listener {
public:
    Listener() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
        socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int size = sizeof address;
        bind(socket_, reinterpret_cast<sockaddr *>(&address), size);
        listen(socket_, 4);
        getsockname(socket_, reinterpret_cast<sockaddr *>(&address), &size);
        port_ = ntohs(address.sin_port);
    }
    ~Listener() { closesocket(socket_); }
    void close() { closesocket(std::exchange(socket_, INVALID_SOCKET)); }
    std::string link() const { return "tcp:127.0.0.1:" + std::to_string(port_); }

private:
    SOCKET socket_;
    int port_ = 0;
};

TEST(WindowsLinks, TcpReachesAServedRackOverIpv4AndIpv6) {
    for (const char *host : {"127.0.0.1", "::1"}) {
        ServedRack served(host);
        ASSERT_NE(served.port(), 0) << host;
        std::string address = std::string(host).find(':') != std::string::npos
                                  ? "[" + std::string(host) + "]"
                                  : std::string(host);
        std::string link = "tcp:" + address + ":" + std::to_string(served.port());
        ModuleLibrary program = libraryFor(link);
        uint32_t handle = program.open(u"");
        ASSERT_NE(handle, 0u) << program.refusal();
        EXPECT_TRUE(program.writeOutput(handle, 1, 2, 4, 2.5f)) << program.refusal();
        float value = 0.0f;
        EXPECT_TRUE(program.readOutput(handle, 1, 2, 4, &value)) << program.refusal();
        EXPECT_EQ(value, 2.5f) << link;
        // A refusal the served rack answers with an exception reads as on
        // the built-in rack.
        EXPECT_FALSE(program.writeOutput(handle, 1, 0, 4, 12.5f));
        EXPECT_EQ(program.refusal(), "12.5 V is outside -10 V to +10 V") << link;
        EXPECT_TRUE(program.close(handle));
    }
}

// Windows reports a refused connect apart from a writable socket, which is
// all that libmodbus waits for: a dead server is no answer within the time.
TEST(WindowsLinks, ADeadServerIsNoAnswerWithinTheTime) {
    Listener gone;
    gone.close();
    std::string link = gone.link() + ",timeout=200";
    ModuleLibrary program = libraryFor(link);
    EXPECT_EQ(program.open(u""), 0u);
    EXPECT_EQ(program.refusal(), "no answer from " + link + " within 200 ms");
}

TEST(WindowsLinks, APeerThatNeverAnswersFailsEachCallWithinTheTime) {
    Listener silent;
    std::string link = silent.link() + ",timeout=100";
    ModuleLibrary program = libraryFor(link);
    uint32_t handle = program.open(u"");
    ASSERT_NE(handle, 0u) << program.refusal();
    float value = -1.0f;
    EXPECT_FALSE(program.readOutput(handle, 1, 0, 4, &value));
    EXPECT_EQ(program.refusal(), "no answer from " + link + " within 100 ms");
    EXPECT_FALSE(program.writeOutput(handle, 1, 0, 4, 1.0f));
    EXPECT_FALSE(program.resetWatchdog(handle, 1));
    EXPECT_EQ(value, -1.0f);
    program.close(handle);
}

// A port that is not there is refused in Windows' own words, by its plain
// name and by the device namespace's name that COM10 and above need.
TEST(WindowsLinks, ASerialPortThatIsNotThereSaysWhyInWindowsWords) {
    for (const char *port : {"COM97", "\\\\.\\COM98"}) {
        std::string link = std::string("rtu:") + port;
        SetLastError(0);
        HANDLE probe =
            CreateFileA(port[0] == 'C' ? (std::string("\\\\.\\") + port).c_str() : port,
                        GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_EQ(probe, INVALID_HANDLE_VALUE) << port << " exists here";
        DWORD error = GetLastError();
        ModuleLibrary program = libraryFor(link);
        EXPECT_EQ(program.open(u""), 0u);
        EXPECT_EQ(program.refusal(), "cannot open " + link + ": " + windowsText(error));
        EXPECT_EQ(program.refusal().find("Unknown error"), std::string::npos);
    }
}

// Over a COM port that the prefix maps to a pseudo-terminal, with a served
// rack or nobody on its other end (rtu_link_run.sh sets them up).
std::string environmentLink(const char *name) {
    const char *link = std::getenv(name);
    return link ? link : "";
}

TEST(WindowsRtu, ReachesTheRackServedOnTheOtherEnd) {
    std::string link = environmentLink("TRELVIK_TEST_RTU_LINK");
    if (link.empty())
        GTEST_SKIP() << "no serial port set up (rtu_link_run.sh)";
    ModuleLibrary program = libraryFor(link);
    uint32_t handle = program.open(u"");
    ASSERT_NE(handle, 0u) << program.refusal();
    EXPECT_TRUE(program.writeOutput(handle, 2, 5, 8, 19.5f)) << program.refusal();
    float value = 0.0f;
    EXPECT_TRUE(program.readOutput(handle, 2, 5, 8, &value)) << program.refusal();
    EXPECT_EQ(value, 19.5f);
    EXPECT_FALSE(program.writePowerOnValue(handle, 2, 5, 8, 21.0f));
    EXPECT_EQ(program.refusal(), "21 mA is outside 0 mA to 20 mA");
    program.close(handle);
}

TEST(WindowsRtu, NobodyOnTheLineIsNoAnswerWithinTheTime) {
    std::string link = environmentLink("TRELVIK_TEST_RTU_SILENT_LINK");
    if (link.empty())
        GTEST_SKIP() << "no serial port set up (rtu_link_run.sh)";
    ModuleLibrary program = libraryFor(link);
    uint32_t handle = program.open(u"");
    ASSERT_NE(handle, 0u) << program.refusal();
    float value = -1.0f;
    EXPECT_FALSE(program.readOutput(handle, 1, 0, 4, &value));
    EXPECT_EQ(program.refusal(), "no answer from " + link + " within 150 ms");
    program.close(handle);
}

// TRELVIK_LINK, else the link file %LOCALAPPDATA%\trelvik\link (its first
// line that is no comment), else, with no link file, the built-in rack.
TEST(WindowsLinks, TheEmptyTextNamesTheLinkOfTheEnvironmentOrTheLinkFile) {
    fs::path home = testDirectory();
    fs::path file = home / "trelvik" / "link";
    SetEnvironmentVariableW(L"LOCALAPPDATA", home.wstring().c_str());
    SetEnvironmentVariableW(L"TRELVIK_LINK", nullptr);
    EXPECT_EQ(rack::linkFilePath(), file.string());
    EXPECT_EQ(rack::findDefaultLink().text, "builtin");

    fs::create_directories(home / "trelvik");
    test::WriteFile(file, "\xEF\xBB\xBF# line 3\r\nrtu:COM3,9600,N,8,1 \r\ntcp:ignored\r\n");
    EXPECT_EQ(rack::findDefaultLink().text, "rtu:COM3,9600,N,8,1");
    EXPECT_EQ(rack::findDefaultLink().source, file.string());

    SetEnvironmentVariableW(L"TRELVIK_LINK", L"tcp:[::1]:1502");
    EXPECT_EQ(rack::findDefaultLink().text, "tcp:[::1]:1502");
    EXPECT_EQ(rack::findDefaultLink().source, "TRELVIK_LINK");
    SetEnvironmentVariableW(L"TRELVIK_LINK", L"  ");
    EXPECT_EQ(rack::findDefaultLink().text, "rtu:COM3,9600,N,8,1");
    SetEnvironmentVariableW(L"TRELVIK_LINK", nullptr);

    // A link file that names no link is refused, never taken as builtin.
    test::WriteFile(file, "# only a comment\r\n");
    rack::DefaultLink none = rack::findDefaultLink();
    EXPECT_EQ(none.text, "");
    EXPECT_EQ(none.refusal,
              "the link file " + file.string() + " names no link: it holds only comments");
    fs::remove_all(home);
}

} // namespace
