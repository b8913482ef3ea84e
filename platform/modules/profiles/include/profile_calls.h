// What of the library's twelve calls a profile carries, for a technician
// choosing one: each call carried, carried in part, or refused, with why.
#pragma once

#include "profile.h"

#include <string>
#include <string_view>
#include <vector>

namespace rack {

struct CallSupport {
    std::string_view call; // the exported name
    enum class Level { Carried, Partly, Refused };
    Level level = Level::Carried;
    std::string why; // for Partly and Refused
};

std::vector<CallSupport> callSupport(const Profile &profile);

} // namespace rack
