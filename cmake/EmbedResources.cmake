# Writes a C++ source that holds the bytes of a .res image and registers them
# as the module's resources before main runs.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" hex_length)
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){16})" "\\1\n    " bytes "${bytes}")
file(WRITE ${OUTPUT} "// Generated from ${INPUT}; do not edit.
#include <win32_host.h>

namespace {
alignas(4) const unsigned char kModuleResources[] = {
    ${bytes}
};
[[maybe_unused]] const bool kRegistered =
    (host::RegisterModuleResources(kModuleResources, sizeof kModuleResources), true);
} // namespace
")
