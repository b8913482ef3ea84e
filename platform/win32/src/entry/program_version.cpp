#include "entry/program_version.h"

#include <windows.h>

#include <cstring>

namespace win32 {

namespace {

// The version resource's block: wLength, wValueLength, wType, the key
// "VS_VERSION_INFO" in UTF-16 with its terminator, padding to a DWORD
// boundary, then VS_FIXEDFILEINFO, which starts with its signature.
constexpr size_t kKeyOffset = 6;
constexpr DWORD kFixedSignature = 0xFEEF04BD;
constexpr size_t kFileVersionOffset = 8; // dwFileVersionMS, then dwFileVersionLS

WORD WordAt(const BYTE *p) {
    return WORD(p[0] | (p[1] << 8));
}

DWORD DwordAt(const BYTE *p) {
    return DWORD(WordAt(p)) | (DWORD(WordAt(p + 2)) << 16);
}

} // namespace

std::string ProgramFileVersion(std::string *error) {
    HMODULE module = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), RT_VERSION);
    const BYTE *data =
        found ? static_cast<const BYTE *>(LockResource(LoadResource(module, found))) : nullptr;
    if (data == nullptr) {
        *error = "the program has no version resource";
        return {};
    }
    const size_t size = SizeofResource(module, found);
    size_t at = kKeyOffset;
    while (at + 2 <= size && WordAt(data + at) != 0)
        at += 2;
    at = (at + 2 + 3) & ~size_t(3);
    // wValueLength says whether the fixed part is there at all.
    if (at + kFileVersionOffset + 8 > size || WordAt(data + 2) == 0 ||
        DwordAt(data + at) != kFixedSignature) {
        *error = "the program's version resource has no fixed version";
        return {};
    }
    DWORD ms = DwordAt(data + at + kFileVersionOffset);
    DWORD ls = DwordAt(data + at + kFileVersionOffset + 4);
    return std::to_string(HIWORD(ms)) + "." + std::to_string(LOWORD(ms)) + "." +
           std::to_string(HIWORD(ls)) + "." + std::to_string(LOWORD(ls));
}

} // namespace win32
