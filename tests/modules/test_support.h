// Helpers for the rack's tests: a private state directory, a clock that
// moves only when told, and running a child process.
#pragma once

#include "file_text.h"
#include "rack.h"
#include "temp_dir.h"
#include "trace_entry.h"

#include <chrono>
#include <functional>
#include <sys/types.h>
#include <string>
#include <string_view>
#include <vector>

namespace rack {
// A trace entry in failure messages: its line.
void PrintTo(const TraceEntry &entry, std::ostream *out);
} // namespace rack

namespace rack_test {

// A directory of the test's own, which knows where the rack's memory goes.
class TempDir : public test::TempDir {
public:
    // Where the library keeps the memory when XDG_STATE_HOME is path().
    std::string stateFile() const { return path() + "/trelvik/rack.txt"; }
};

class FakeClock {
public:
    rack::Clock::time_point now() const { return now_; }
    void advance(std::chrono::milliseconds step) { now_ += step; }
    rack::Rack::Now source() {
        return [this] { return now_; };
    }

private:
    rack::Clock::time_point now_{std::chrono::hours(1)};
};

using test::ReadFile;
using test::WriteFile;
// The TOML text of the profile built in under that name; empty where none is.
std::string builtinProfileText(std::string_view name);
bool fileExists(const std::string &path);

struct ChildResult {
    int exitStatus = -1; // -1 unless the child exited normally
    pid_t pid = -1;
    std::string out;
    std::string err;
};

// Forks, sets XDG_STATE_HOME in the child, runs body there with its stdout
// and stderr caught, and exits with body's status.
ChildResult runChild(const std::string &stateHome, const std::function<int()> &body);

// In a child: replaces it with the program argv[0], given argv; 127 if it
// cannot be run.
int execProgram(const std::vector<std::string> &argv);

// Runs a program in a child process with XDG_STATE_HOME set.
ChildResult runProgram(const std::string &stateHome, const std::vector<std::string> &argv);

// A child process that runs alongside the test, with XDG_STATE_HOME set;
// the two take turns: the child stops at each pause() until the test,
// having seen it there with waitForPause(), lets it go on with resume().
class Partner {
public:
    Partner(const std::string &stateHome, const std::function<int(Partner &)> &body);
    ~Partner();
    Partner(const Partner &) = delete;
    Partner &operator=(const Partner &) = delete;

    // In the child.
    void pause();
    // In the test: false if the child ended instead of pausing.
    bool waitForPause();
    void resume();
    // Lets the child run to its end; its exit status, -1 if it did not exit.
    int finish();

private:
    int pid_ = -1;
    int toTest_[2] = {-1, -1};
    int toChild_[2] = {-1, -1};
};

} // namespace rack_test
