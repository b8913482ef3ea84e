// What the dossier says of every tag of its I/O list: the index page, the
// punch list and the status, all from the latest record of each tag.
#pragma once

#include "dossier_folder.h"
#include "dossier_record.h"
#include "io_list.h"

#include <string>
#include <vector>

namespace rack_tool {

// The I/O list of the dossier's latest run, kept beside its records.
constexpr const char *kIoListCopyName = "io-list.csv";

struct TagState {
    std::string tag, description;
    std::string verdict = "pending"; // or the latest record's
    std::string reason, record, started, ended;
};

// Nothing, with `problem`, when a record the manifest names cannot be read.
std::optional<std::vector<TagState>>
tagStates(const DossierFolder &folder, const std::vector<IoTag> &tags, std::string &problem);

struct RunFacts {
    CheckCrew crew;
    std::string started, ended;
    size_t records = 0;   // files in the manifest
    std::string lastLink; // its chain's last value
};

std::string indexHtml(const std::vector<TagState> &states, const RunFacts &run);
// Every tag that failed or could not be checked, and why.
std::string punchListCsv(const std::vector<TagState> &states);

} // namespace rack_tool
