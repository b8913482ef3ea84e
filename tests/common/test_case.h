// The case of every table of cases: it begins with its name, which test
// listings and failure messages show in place of the case's bytes, and
// which names each instance of a parameterised test (CaseName).
#pragma once

#include <ostream>
#include <string>

namespace test {

struct Case {
    // Not an aggregate of its own, so that a case's braces list the name
    // first without braces around it, clang's -Wmissing-braces satisfied.
    constexpr Case(const char *caseName) : name(caseName) {}
    const char *name;
};

// Found for every case type, as Case is its base.
inline std::ostream &operator<<(std::ostream &out, const Case &c) {
    return out << c.name;
}

// For INSTANTIATE_TEST_SUITE_P: each instance named after its case.
inline constexpr auto CaseName = [](const auto &info) { return std::string(info.param.name); };

} // namespace test
