// _wtol over any UTF-16 text, against a reference written the simple way:
// the C white space, a sign, ASCII digits, and a magnitude held in a 64-bit
// value that stops growing once it is past any 32-bit LONG.
#include "fuzz_check.h"

#include <tchar.h>

#include <algorithm>

namespace {

int32_t Reference(const std::u16string &text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        negative = text[i++] == u'-';
    int64_t magnitude = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
        magnitude = std::min<int64_t>(magnitude * 10 + (text[i] - u'0'), int64_t{1} << 40);
    const int64_t value = negative ? -magnitude : magnitude;
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::u16string text = fuzz::Utf16Units(data, size);
    // _wtol reads up to the terminator, so the reference does too.
    text = text.substr(0, text.find(u'\0'));
    FUZZ_CHECK(_wtol(text.c_str()) == Reference(text));
    return 0;
}
