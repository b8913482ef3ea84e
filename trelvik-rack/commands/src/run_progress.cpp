#include "run_progress.h"

#include "file_system.h"

#include <fstream>
#include <sstream>

namespace rack_tool {

namespace {

constexpr const char *kProgressName = ".progress";

} // namespace

void RunProgress::count(const std::string &verdict) {
    ++done;
    if (verdict == "pass")
        ++passed;
    else if (verdict == "fail")
        ++failed;
    else
        ++notChecked;
}

std::string RunProgress::line() const {
    return std::to_string(done) + " of " + std::to_string(toCheck) +
           " done: " + std::to_string(passed) + " passed, " + std::to_string(failed) + " failed, " +
           std::to_string(notChecked) + " not checked, " +
           std::to_string(toCheck > done ? toCheck - done : 0) + " left";
}

RunProgress readProgress(const DossierFolder &folder) {
    std::string text;
    RunProgress progress, read;
    if (rack::fs::readFile(folder.path(kProgressName), 4096, text) != rack::fs::ReadResult::Read)
        return progress;
    std::istringstream words(text);
    if (words >> read.toCheck >> read.done >> read.passed >> read.failed >> read.notChecked)
        progress = read;
    return progress;
}

// Not flushed to disk: a count lost with a crash costs nothing, and a run
// writes it with every record.
bool writeProgress(const DossierFolder &folder, const RunProgress &progress) {
    std::ofstream out(folder.path(kProgressName), std::ios::binary | std::ios::trunc);
    out << progress.toCheck << ' ' << progress.done << ' ' << progress.passed << ' '
        << progress.failed << ' ' << progress.notChecked << '\n';
    return static_cast<bool>(out.flush());
}

} // namespace rack_tool
