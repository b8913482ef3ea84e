#include "test_locale.h"

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <sys/wait.h>
#include <unistd.h>

namespace test {

namespace {

// Whether setlocale takes the name, with LOCPATH set to `path` when not
// empty; the category is left as it was.
bool Takes(const std::string &name, const std::string &path) {
    std::string before = std::setlocale(LC_ALL, nullptr);
    if (!path.empty())
        ::setenv("LOCPATH", path.c_str(), 1);
    bool taken = std::setlocale(LC_CTYPE, name.c_str()) != nullptr;
    if (!path.empty())
        ::unsetenv("LOCPATH");
    std::setlocale(LC_ALL, before.c_str());
    return taken;
}

// Runs localedef quietly; true when it made the locale.
bool Compile(const TestLocale::Source &source, const std::string &output) {
    std::string command = std::string("localedef -i ") + source.input + " -f " + source.charmap +
                          " '" + output + "' >/dev/null 2>&1";
    int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) <= 1;
}

} // namespace

TestLocale::TestLocale(std::vector<std::string> names, std::vector<Source> sources) {
    for (const std::string &name : names) {
        if (Takes(name, "")) {
            name_ = name;
            return;
        }
    }
    why_ = "none of the locales";
    for (const std::string &name : names)
        why_ += " " + name;
    why_ += " is installed";
    if (std::system("command -v localedef >/dev/null 2>&1") != 0) {
        why_ += ", and localedef, which could compile one, is not there";
        return;
    }
    std::string pattern = (std::filesystem::temp_directory_path() / "test-locale-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        why_ += ", and no directory could be made to compile one in";
        return;
    }
    directory_ = pattern;
    for (const Source &source : sources) {
        std::string name = std::string(source.input) + "." + source.charmap;
        if (Compile(source, directory_ + "/" + name) && Takes(name, directory_)) {
            name_ = name;
            why_.clear();
            return;
        }
    }
    why_ += ", and localedef could compile none from the system's locale sources";
}

TestLocale::~TestLocale() {
    if (!directory_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(directory_, ignored);
    }
}

bool TestLocale::Use(int category) const {
    if (name_.empty())
        return false;
    if (!directory_.empty())
        ::setenv("LOCPATH", directory_.c_str(), 1);
    bool taken = std::setlocale(category, name_.c_str()) != nullptr;
    if (!directory_.empty())
        ::unsetenv("LOCPATH");
    return taken;
}

TestLocale &Utf8Locale() {
    static TestLocale locale({"C.UTF-8", "C.utf8", "en_US.UTF-8", "en_US.utf8"},
                             {{"C", "UTF-8"}, {"en_US", "UTF-8"}});
    return locale;
}

} // namespace test
