// socat's pseudo-terminal pair in a directory of the test's own: one end
// for the served device, one for the master's link.
#pragma once

#include <string>
#include <sys/types.h>

namespace rack_test {

class PtyPair {
public:
    // Waits until both ends are there.
    explicit PtyPair(const std::string &dir);
    ~PtyPair();
    PtyPair(const PtyPair &) = delete;
    PtyPair &operator=(const PtyPair &) = delete;

    const std::string serverEnd, linkEnd;

private:
    pid_t pid_ = -1;
};

} // namespace rack_test
