// Any bytes as the dialog template of the program's resources, shown as the
// program shows its dialog (FindResourceW, LoadResource, LockResource, then
// DialogBoxIndirectParamW) on the headless screen, until the input runs out:
// a template the parser takes must make a dialog that is created, laid out,
// painted and ended without a fault, whatever its styles, sizes, classes and
// texts.
#include "fuzz_check.h"

#include "win32/dialog_template.h"

#include <win32_host.h>
#include <windows.h>

#include <vector>

namespace {

template <typename T> void Put(std::vector<uint8_t> &out, T value) {
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(&value);
    out.insert(out.end(), bytes, bytes + sizeof value);
}

// A resource image of the empty leading record and one RT_DIALOG, 100.
std::vector<uint8_t> ImageOf(const uint8_t *data, size_t size) {
    std::vector<uint8_t> image;
    for (DWORD dataSize : {DWORD(0), DWORD(size)}) {
        const bool leading = dataSize == 0 && image.empty();
        Put<DWORD>(image, dataSize);
        Put<DWORD>(image, 32);
        Put<WORD>(image, 0xFFFF);
        Put<WORD>(image, leading ? 0 : 5);
        Put<WORD>(image, 0xFFFF);
        Put<WORD>(image, leading ? 0 : 100);
        Put<DWORD>(image, 0);
        Put<WORD>(image, 0x1030);
        Put<WORD>(image, 0);
        Put<DWORD>(image, 0);
        Put<DWORD>(image, 0);
    }
    image.insert(image.end(), data, data + size);
    return image;
}

INT_PTR CALLBACK Procedure(HWND, UINT message, WPARAM, LPARAM) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // A template the parser refuses never reaches the window system, which
    // says so on stderr: refusals are the dialog_template target's.
    win32::DialogTemplate parsed;
    if (!win32::ParseDialogTemplate(data, size, &parsed, nullptr))
        return 0;
    const std::vector<uint8_t> image = ImageOf(data, size);
    host::RegisterModuleResources(image.data(), image.size());
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(100), RT_DIALOG);
    FUZZ_CHECK(found != nullptr);
    auto *dialog = static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(module, found)));
    host::UseHeadlessScreen(80, 24);
    // With nothing scripted, the first wait for input ends the modal loop.
    DialogBoxIndirectParamW(module, dialog, nullptr, Procedure, 0);
    host::ForgetModuleResources();
    return 0;
}
