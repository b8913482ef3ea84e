// The user's home directory, where the XDG base directories fall back to.
#pragma once

#include <string>

namespace rack {

// $HOME, else the password database's entry; empty if neither has one.
std::string homeDirectory();

} // namespace rack
