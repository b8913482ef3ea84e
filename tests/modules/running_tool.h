// trelvik-rack running beside the test: its input a pipe the test writes
// or closes, its output read as it comes, so that a test can act when a
// prompt appears rather than after a guessed while.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace rack_test {

class RunningTool {
public:
    // argv[0] is the program; XDG_STATE_HOME and XDG_CONFIG_HOME are set,
    // TRELVIK_LINK and TRELVIK_TRACE unset.
    RunningTool(const std::string &stateHome, const std::string &configHome,
                const std::vector<std::string> &argv);
    ~RunningTool();
    RunningTool(const RunningTool &) = delete;
    RunningTool &operator=(const RunningTool &) = delete;

    // Reads its output until it holds `text`; false when the output ends
    // first (or after a generous while, for a tool that hangs).
    bool waitForOutput(const std::string &text);
    void signal(int number);
    void endInput();
    // Waits for its end: its exit status, -1 unless it exited.
    int finish();

    const std::string &out() const { return out_; }
    // What it wrote on stderr; whole once it finished.
    std::string err() const;

private:
    bool readSome(int milliseconds);

    pid_t pid_ = -1;
    int input_ = -1, output_ = -1;
    std::string errPath_, out_;
};

} // namespace rack_test
