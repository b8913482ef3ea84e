// A program whose embedded resource image is damaged: it ends inside the
// header of its first record. The entry point must say so and fail, before
// anything else.
#include <windows.h>
#include <win32_host.h>

namespace {

const unsigned char kCutShort[] = {0x00, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00, 0x00, 0xFF, 0xFF};

[[maybe_unused]] const bool registered =
    (host::RegisterModuleResources(kCutShort, sizeof kCutShort), true);

} // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
    return 0;
}
