// A locale a test needs: one installed under any of the given names, or one
// compiled with localedef from the system's locale sources into a directory
// of the test's own, removed again when the object goes.
#pragma once

#include <string>
#include <vector>

namespace test {

class TestLocale {
public:
    struct Source {
        const char *input;   // localedef -i, e.g. "de_DE"
        const char *charmap; // localedef -f, e.g. "UTF-8"
    };

    TestLocale(std::vector<std::string> names, std::vector<Source> sources);
    ~TestLocale();
    TestLocale(const TestLocale &) = delete;
    TestLocale &operator=(const TestLocale &) = delete;

    // Sets the category to the locale; false when there is none, and then
    // why() says what was tried.
    bool Use(int category) const;
    const std::string &why() const { return why_; }

private:
    std::string name_;      // empty: none found
    std::string directory_; // where it was compiled, if it was
    std::string why_;
};

// Any locale whose character set is UTF-8.
TestLocale &Utf8Locale();

} // namespace test
