// _wtol: wcstol with base 10, computed over WCHAR text as the device's
// 32-bit runtime does it.
#include <tchar.h>

#include <cstdint>

namespace {

// The C isspace set in the "C" locale; the device's runtime takes no other
// white space before a number.
bool IsCSpace(WCHAR c) {
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

} // namespace

extern "C" LONG _wtol(const WCHAR *str) {
    if (str == nullptr)
        return 0;
    while (IsCSpace(*str))
        ++str;
    bool negative = false;
    if (*str == u'+' || *str == u'-') {
        negative = *str == u'-';
        ++str;
    }
    // Accumulate the magnitude, stopping once it has passed the 32-bit range:
    // further digits cannot bring it back, and LONG_MIN/LONG_MAX are the
    // documented results of an overflow.
    const std::int64_t limit = negative ? -std::int64_t{INT32_MIN} : INT32_MAX;
    std::int64_t magnitude = 0;
    for (; *str >= u'0' && *str <= u'9'; ++str) {
        if (magnitude <= limit)
            magnitude = magnitude * 10 + (*str - u'0');
    }
    if (magnitude > limit)
        return negative ? INT32_MIN : INT32_MAX;
    return static_cast<LONG>(negative ? -magnitude : magnitude);
}
