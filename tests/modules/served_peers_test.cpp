// trelvik-rack serve against hostile and unlucky peers on loopback, driven
// with raw sockets that send exact bytes, stall, half-close and never read:
// a well-behaved client on its own connection gets every answer meanwhile,
// counted, not timed.
#include "modbus_frames.h"
#include "module_library.h"
#include "served_rack.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using rack::ModuleLibrary;
using rack_test::Bytes;
using rack_test::mbap;
using rack_test::ServedRack;
using rack_test::TempDir;
using namespace std::chrono_literals;

ModuleLibrary libraryFor(const std::string &link) {
    return ModuleLibrary([]() -> rack::Rack { std::abort(); },
                         [link] {
                             return rack::DefaultLink{link, "the test", ""};
                         });
}

// A socket of the test's own, with a generous bound on every wait.
class RawPeer {
public:
    explicit RawPeer(int port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = connect(fd_, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0;
        const timeval patience = {30, 0};
        setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
    }
    ~RawPeer() { close(fd_); }
    bool connected() const { return connected_; }
    int fd() const { return fd_; }

    bool send(const Bytes &bytes) {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size());
    }
    // Exactly `count` bytes, or what came before the server closed.
    Bytes receive(size_t count) {
        Bytes bytes(count);
        size_t got = 0;
        while (got < count) {
            ssize_t n = recv(fd_, bytes.data() + got, count - got, 0);
            if (n <= 0)
                break;
            got += size_t(n);
        }
        bytes.resize(got);
        return bytes;
    }
    // Whether the server closed the connection (within the bound).
    bool closedByServer() {
        char byte;
        for (;;) {
            ssize_t n = recv(fd_, &byte, 1, 0);
            if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
                return true;
            if (n < 0)
                return false;
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// The well-behaved master: a write and a read back each time, every one of
// them answered.
int wellBehavedRounds(const std::string &link, int rounds) {
    ModuleLibrary program = libraryFor(link + ",timeout=10000");
    uint32_t h = program.open(u"");
    int good = 0;
    for (int i = 0; i < rounds; ++i) {
        float value = -1;
        if (program.writeOutput(h, 2, 3, 8, float(i % 20)) &&
            program.readOutput(h, 2, 3, 8, &value) && value == float(i % 20))
            ++good;
    }
    program.close(h);
    return good;
}

TEST(ServedPeers, PipelinedRequestsInOneSegmentEachAnsweredInOrder) {
    TempDir home;
    ServedRack served(home.path());
    ASSERT_TRUE(served.running()) << served.log();
    RawPeer peer(served.port());
    ASSERT_TRUE(peer.connected());
    Bytes segment;
    for (int t = 1; t <= 3; ++t) {
        Bytes request = mbap(t, {0x03, 0x03, 0xE9, 0x00, 0x01}); // slot 1's channel count
        segment.insert(segment.end(), request.begin(), request.end());
    }
    // Then a half-close: the answers still come, then the server's close.
    ASSERT_TRUE(peer.send(segment));
    shutdown(peer.fd(), SHUT_WR);
    const Bytes answer = {0, 0, 0, 0, 0, 5, 1, 0x03, 0x02, 0x00, 0x04};
    Bytes expected;
    for (int t = 1; t <= 3; ++t) {
        Bytes one = answer;
        one[1] = uint8_t(t);
        expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(peer.receive(expected.size()), expected);
    EXPECT_TRUE(peer.closedByServer());
}

// A client that floods requests and never reads the answers is closed once
// its answers pile up; one that dribbles a request a byte at a time under a
// length that promises more is closed after a second; meanwhile another
// client gets every answer.
TEST(ServedPeers, NeitherANonReaderNorADribblerHoldsAnotherClient) {
    TempDir home;
    ServedRack served(home.path());
    ASSERT_TRUE(served.running()) << served.log();

    std::atomic<bool> floodEnded{false}, dribbleEnded{false};
    std::thread flood([&] {
        RawPeer peer(served.port());
        int small = 4096;
        setsockopt(peer.fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        // Reads of 125 registers: 12 bytes asked, 257 answered.
        Bytes burst;
        for (int i = 0; i < 100; ++i) {
            Bytes request = mbap(i, {0x03, 0x04, 0x4C, 0x00, 0x08});
            burst.insert(burst.end(), request.begin(), request.end());
        }
        for (int i = 0; i < 100000 && peer.send(burst); ++i) {
        }
        floodEnded = peer.closedByServer();
    });
    std::thread dribble([&] {
        RawPeer peer(served.port());
        const Bytes request = mbap(1, {0x03, 0x03, 0xE9, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0});
        for (uint8_t byte : request) {
            if (!peer.send({byte}))
                break;
            std::this_thread::sleep_for(300ms);
        }
        dribbleEnded = peer.closedByServer();
    });
    EXPECT_EQ(wellBehavedRounds(served.link(), 300), 300);
    flood.join();
    dribble.join();
    EXPECT_TRUE(floodEnded);
    EXPECT_TRUE(dribbleEnded);
    // The flooder is closed as one that does not read, or, on a loaded
    // machine that stalls it mid-request, as one whose request is late.
    EXPECT_TRUE(served.log().find("it does not read its answers") != std::string::npos ||
                served.log().find("did not arrive whole") != std::string::npos)
        << served.log();
    EXPECT_TRUE(served.waitForLog("did not arrive whole within a second")) << served.log();
    EXPECT_EQ(wellBehavedRounds(served.link(), 10), 10);
}

// All places taken: a new connection takes the place of the one idle the
// longest, unless every one made a request within the last second.
TEST(ServedPeers, IdleConnectionsGiveWayToANewOne) {
    TempDir home;
    ServedRack served(home.path());
    ASSERT_TRUE(served.running()) << served.log();
    std::vector<std::unique_ptr<RawPeer>> idle;
    const Bytes ask = mbap(1, {0x03, 0x03, 0xE9, 0x00, 0x01});
    for (int i = 0; i < 64; ++i) {
        idle.push_back(std::make_unique<RawPeer>(served.port()));
        ASSERT_TRUE(idle.back()->connected());
        // Each answered once, so that the server has taken it in.
        ASSERT_TRUE(idle.back()->send(ask));
        ASSERT_EQ(idle.back()->receive(11).size(), 11u);
    }
    // All of them masters just now: the newcomer is the one closed.
    RawPeer late(served.port());
    late.send(ask);
    EXPECT_TRUE(late.closedByServer());
    EXPECT_TRUE(served.waitForLog("places held by masters")) << served.log();
    ASSERT_TRUE(idle.front()->send(ask));
    EXPECT_EQ(idle.front()->receive(11).size(), 11u);

    // Idle for more than a second (a lower bound: any longer holds too).
    std::this_thread::sleep_for(1200ms);
    EXPECT_EQ(wellBehavedRounds(served.link(), 20), 20);
    EXPECT_TRUE(idle[1]->closedByServer()) << "the one idle the longest";
    EXPECT_TRUE(served.waitForLog("its place taken by a new connection")) << served.log();
    ASSERT_TRUE(idle.back()->send(ask));
    EXPECT_EQ(idle.back()->receive(11).size(), 11u);
}

// stderr a pipe nobody reads: the server goes on answering, counts what it
// could not write, and says so once the pipe is read again.
TEST(ServedPeers, AStderrNobodyReadsStopsNothing) {
    TempDir home;
    int pipeFds[2];
    ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDERR_FILENO);
        int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDOUT_FILENO);
        setenv("XDG_STATE_HOME", home.path().c_str(), 1);
        execl(TRELVIK_RACK_PATH, TRELVIK_RACK_PATH, "serve", "--listen", "127.0.0.1:0", nullptr);
        _exit(127);
    }
    close(pipeFds[1]);
    std::string first;
    char byte;
    while (first.find('\n') == std::string::npos && read(pipeFds[0], &byte, 1) == 1)
        first += byte;
    const size_t colon = first.find("127.0.0.1:");
    ASSERT_NE(colon, std::string::npos) << first;
    const int port = std::stoi(first.substr(colon + 10));
    // Lines of their own from many peers: refusals, each peer its five.
    for (int peerIndex = 0; peerIndex < 400; ++peerIndex) {
        RawPeer peer(port);
        Bytes requests;
        for (int i = 0; i < 5; ++i) {
            Bytes request = mbap(i, {0x41});
            requests.insert(requests.end(), request.begin(), request.end());
        }
        ASSERT_TRUE(peer.send(requests));
        ASSERT_EQ(peer.receive(5 * 9).size(), 45u);
    }
    EXPECT_EQ(wellBehavedRounds("tcp:127.0.0.1:" + std::to_string(port), 20), 20);
    std::string log;
    char chunk[65536];
    fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
    // Read it all now; the count comes with the server's next line.
    for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof chunk)) > 0;)
        log.append(chunk, size_t(n));
    RawPeer last(port);
    ASSERT_TRUE(last.send(mbap(1, {0x41})));
    ASSERT_EQ(last.receive(9).size(), 9u);
    kill(pid, SIGTERM);
    fcntl(pipeFds[0], F_SETFL, 0);
    for (ssize_t n; (n = read(pipeFds[0], chunk, sizeof chunk)) > 0;)
        log.append(chunk, size_t(n));
    int status = 0;
    waitpid(pid, &status, 0);
    close(pipeFds[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(log.find(" lines dropped: stderr could not take them"), std::string::npos)
        << log.substr(0, 2000);
    EXPECT_NE(log.find("stopped by"), std::string::npos);
}

TEST(ServedPeers, LinesStartWithTheLocalTimeToTheMillisecond) {
    TempDir home;
    ServedRack served(home.path());
    ASSERT_TRUE(served.running()) << served.log();
    RawPeer peer(served.port());
    // One refusal more than a peer's share in a window: the rest is summed up.
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(peer.send(mbap(i, {0x41})));
        ASSERT_EQ(peer.receive(9).size(), 9u);
    }
    EXPECT_EQ(served.stop(), 0);
    const std::string log = served.log();
    EXPECT_NE(log.find("... 7 more like this from 127.0.0.1:"), std::string::npos) << log;
    size_t lines = 0;
    for (size_t at = 0; at < log.size(); at = log.find('\n', at) + 1) {
        const std::string line = log.substr(at, log.find('\n', at) - at);
        EXPECT_TRUE(
            std::regex_search(line, std::regex("^[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:"
                                               "[0-9]{2}\\.[0-9]{3}[+-][0-9]{2}:[0-9]{2} "
                                               "trelvik-rack: ")))
            << line;
        ++lines;
    }
    EXPECT_GE(lines, 8u);
}

} // namespace
