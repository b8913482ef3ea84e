// libdiroro.so loaded by name in a child process, as the program loads it:
// each load is a power-up of the built-in rack.
#pragma once

#include "module_functions.h"

#include <functional>
#include <sstream>
#include <string>

namespace rack_test {

using ModuleAccess = rack::ModuleFunctions;

// In the child: loads the library (which powers the rack up) and hands its
// functions to body; exit status 100 if it cannot.
int withLibrary(const std::function<int(const ModuleAccess &)> &body);

// Each step's result, one word per step, for the parent to compare; written
// to a file of the test's own so that stdout stays the library's alone.
class Transcript {
public:
    explicit Transcript(std::string path) : path_(std::move(path)) {}
    Transcript &operator<<(const auto &item) {
        text_ << item << ' ';
        return *this;
    }
    int finish();

private:
    std::string path_;
    std::ostringstream text_;
};

} // namespace rack_test
