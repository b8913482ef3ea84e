#include "pty_pair.h"

#include "test_support.h"

#include <chrono>
#include <csignal>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace rack_test {

PtyPair::PtyPair(const std::string &dir) : serverEnd(dir + "/device"), linkEnd(dir + "/host") {
    pid_ = fork();
    if (pid_ == 0) {
        std::string a = "pty,raw,echo=0,link=" + serverEnd;
        std::string b = "pty,raw,echo=0,link=" + linkEnd;
        execlp("socat", "socat", a.c_str(), b.c_str(), static_cast<char *>(nullptr));
        _exit(127);
    }
    for (int look = 0; look < 1000; ++look) {
        if (fileExists(serverEnd) && fileExists(linkEnd))
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

PtyPair::~PtyPair() {
    ::kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
}

} // namespace rack_test
