// The few facts about the running system that the library's words need,
// each operating system supplying them in a file of its own.
#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace rack::system {

// The text of an errno value, as strerror gives it.
std::string errorText(int error);
// The moment in the local time zone; nothing if it cannot be converted.
std::optional<std::tm> localTime(std::time_t moment);
// This process's id.
long processId();

} // namespace rack::system
