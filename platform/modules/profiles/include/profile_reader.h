// Reads a module profile from its TOML text, and finds a profile by name:
// a user's file first, else one built into the library.
#pragma once

#include "link_text.h"
#include "profile.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rack {

// Where a profile is wrong: the file, the line and column (from 1; 0 when
// the fault is the file's as a whole), and what was expected there.
struct ProfileError {
    std::string path;
    int line = 0;
    int column = 0;
    std::string what;

    // "PATH:LINE:COLUMN: WHAT", as compilers write it.
    std::string text() const;
};

struct ProfileReading {
    std::optional<Profile> profile;
    std::vector<ProfileError> errors; // empty when profile is set
};

// A profile read from text; `path` names it in the errors. Every error is
// reported, not only the first. Total over any bytes.
ProfileReading readProfile(std::string_view text, const std::string &path);

// The profiles built into the library, by name, in their TOML text.
struct BuiltinProfile {
    std::string_view name;
    std::string_view text;
};
const std::vector<BuiltinProfile> &builtinProfiles();
// The built-in profile of that name, whatever the user's files say; nothing
// for a name no built-in profile has.
std::optional<Profile> builtinProfile(std::string_view name);

// The profile of that name: $XDG_CONFIG_HOME/trelvik/profiles/NAME.toml (on
// Windows under %LOCALAPPDATA%) when it is there, else the built-in one.
// Nothing, with the reason in errors, for a name that is no profile's or a
// file that cannot be read or is malformed.
ProfileReading findProfile(std::string_view name);

} // namespace rack
