// How far a dossier run has come, kept in the dossier folder beside the
// records, so that the processes checking its links side by side count
// together. Read and written under the record lock.
#pragma once

#include "dossier_folder.h"

#include <cstddef>
#include <string>

namespace rack_tool {

struct RunProgress {
    size_t toCheck = 0, done = 0, passed = 0, failed = 0, notChecked = 0;

    void count(const std::string &verdict);
    // "5 of 7 done: 2 passed, 1 failed, 2 not checked, 2 left"
    std::string line() const;
};

// Nothing counted when the file is missing or not one.
RunProgress readProgress(const DossierFolder &folder);
bool writeProgress(const DossierFolder &folder, const RunProgress &progress);

} // namespace rack_tool
