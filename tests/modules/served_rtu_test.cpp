// trelvik-rack serve --rtu on a pseudo-terminal whose other end the test
// holds, as a master on a serial line would.
#include "modbus_frames.h"
#include "served_rack.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

using rack_test::Bytes;
using rack_test::rtu;
using rack_test::ServedRack;
using rack_test::TempDir;

class PseudoTerminal {
public:
    PseudoTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
            other_ = ptsname(master_);
    }
    ~PseudoTerminal() {
        if (master_ >= 0)
            close(master_);
    }
    // The end the server opens.
    const std::string &otherEnd() const { return other_; }
    bool send(const Bytes &bytes) {
        return write(master_, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    }
    // Exactly `count` bytes, or what came within a generous while.
    Bytes receive(size_t count) {
        Bytes bytes(count);
        size_t got = 0;
        pollfd readable = {master_, POLLIN, 0};
        while (got < count && poll(&readable, 1, 30000) == 1) {
            ssize_t n = read(master_, bytes.data() + got, count - got);
            if (n <= 0)
                break;
            got += size_t(n);
        }
        bytes.resize(got);
        return bytes;
    }

private:
    int master_ = -1;
    std::string other_;
};

// A function whose frame length nothing in it tells: only the line's
// silence ends the frame, and the answer goes at that silence, with no
// further byte to bring it.
TEST(ServedRtu, AFrameOnlySilenceEndsIsAnsweredAtTheSilence) {
    TempDir home;
    PseudoTerminal line;
    ASSERT_FALSE(line.otherEnd().empty());
    ServedRack served(home.path(), {"--rtu", line.otherEnd() + ",115200,N,8,1"});
    ASSERT_TRUE(served.running()) << served.log();
    ASSERT_TRUE(line.send(rtu(1, {0x41})));
    EXPECT_EQ(line.receive(5), rtu(1, {0xC1, 0x01})) << served.log();
}

} // namespace
