// The user's home directory, where the XDG base directories fall back to.
#pragma once

#include <string>

namespace rack {

// $HOME, else the password database's entry; empty if neither has one.
std::string homeDirectory();

// An XDG base directory: the variable's value when it is an absolute path
// (the rules ignore a relative one), else `underHome` in the home directory;
// empty if there is no home.
std::string baseDirectory(const char *variable, const char *underHome);

} // namespace rack
