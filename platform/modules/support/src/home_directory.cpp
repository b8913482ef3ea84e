#include "home_directory.h"

#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace rack {

std::string homeDirectory() {
    if (const char *home = std::getenv("HOME"); home && *home)
        return home;
    char buffer[4096];
    passwd entry;
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found &&
        found->pw_dir && *found->pw_dir)
        return found->pw_dir;
    return {};
}

std::string baseDirectory(const char *variable, const char *underHome) {
    if (const char *value = std::getenv(variable); value && value[0] == '/')
        return value;
    std::string home = homeDirectory();
    return home.empty() ? std::string() : home + "/" + underHome;
}

} // namespace rack
