// Helpers for the rack's tests: a private state directory, a clock that
// moves only when told, and running a child process.
#pragma once

#include "rack.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace rack_test {

// A fresh directory under the system's temporary directory, removed with all
// it holds when the object goes.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::string &path() const { return path_; }
    // Where the library keeps the memory when XDG_STATE_HOME is path().
    std::string stateFile() const { return path_ + "/trelvik/rack.txt"; }

private:
    std::string path_;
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

std::string readFile(const std::string &path);
void writeFile(const std::string &path, const std::string &text);
bool fileExists(const std::string &path);

struct ChildResult {
    int exitStatus = -1; // -1 unless the child exited normally
    std::string out;
    std::string err;
};

// Forks, sets XDG_STATE_HOME in the child, runs body there with its stdout
// and stderr caught, and exits with body's status.
ChildResult runChild(const std::string &stateHome, const std::function<int()> &body);

// Runs a program in a child process with XDG_STATE_HOME set.
ChildResult runProgram(const std::string &stateHome, const std::vector<std::string> &argv);

} // namespace rack_test
