// One tag of an I/O list checked on its link: its module's settings read,
// its output stepped through the test points with the readings from a file
// or from the technician, and put back however the check ends.
#pragma once

#include "dossier_record.h"
#include "io_list.h"
#include "module_calls.h"
#include "module_facts.h"

#include <map>

#include <optional>

namespace rack_tool {

enum class TagOutcome {
    Recorded, // the record holds a verdict
    Pending,  // no reading for it: nothing was written
    Stopped,  // the technician's input ended: recorded as not checked, the run stops
};

// What the modules of one link were learnt to be, by slot: the tags of a
// module share it within a run.
using LearntModules = std::map<int, ModuleFacts>;

// `readings` null: the technician is asked at a prompt. The record's tag,
// link and crew are the caller's.
TagOutcome checkTag(ModuleLink &link, const TagReadings *readings, LearntModules &modules,
                    TagRecord &record);

} // namespace rack_tool
