// The wide printf against glibc's snprintf on the same values: "%.4f" and
// "%u" as the program uses them, then one directive built from the input
// (flags, width, precision, size, integer or floating conversion). Both
// must give the same text, the same length, and the device's truncation.
#include "fuzz_check.h"

#include <tchar.h>

#include <cstdarg>
#include <vector>

namespace {

// Our result for a format and its arguments, cut to `count` units as
// _vsnwprintf cuts it; the length _vscwprintf reports comes back too.
struct Wide {
    int result = 0;
    int counted = 0;
    std::u16string text;
};

Wide Format(size_t count, const WCHAR *format, ...) {
    Wide wide;
    std::vector<WCHAR> buffer(count + 1, u'#');
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    wide.counted = _vscwprintf(format, args);
    wide.result = _vsnwprintf(buffer.data(), count, format, again);
    va_end(again);
    va_end(args);
    FUZZ_CHECK(buffer[count] == u'#'); // nothing written past count
    wide.text.assign(buffer.data(), count);
    return wide;
}

std::string Narrow(const char *format, ...) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    FUZZ_CHECK(length >= 0);
    std::string text(static_cast<size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    va_end(args);
    return text;
}

// Both results, compared in full and cut at `cut` units: complete and
// terminated when it fits, complete and unterminated when it fills the
// buffer exactly, -1 with the first `cut` units when it does not fit.
template <typename... Args>
void Compare(size_t cut, const std::string &narrowFormat, const std::u16string &wideFormat,
             Args... args) {
    const std::string expected = Narrow(narrowFormat.c_str(), args...);
    const std::u16string expectedWide(expected.begin(), expected.end());
    const size_t length = expectedWide.size();

    const Wide whole = Format(length + 1, wideFormat.c_str(), args...);
    FUZZ_CHECK(whole.counted == static_cast<int>(length));
    FUZZ_CHECK(whole.result == static_cast<int>(length));
    FUZZ_CHECK(whole.text == expectedWide + u'\0');

    cut %= length + 2;
    const Wide part = Format(cut, wideFormat.c_str(), args...);
    if (cut < length) {
        FUZZ_CHECK(part.result == -1);
        FUZZ_CHECK(part.text == expectedWide.substr(0, cut));
    } else {
        FUZZ_CHECK(part.result == static_cast<int>(length));
        FUZZ_CHECK(part.text.substr(0, length) == expectedWide);
    }
}

std::u16string Widen(const std::string &ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Bytes in(data, size);
    const double real = in.Take<double>();
    const uint64_t integer = in.Take<uint64_t>();
    const size_t cut = in.Take<uint16_t>();

    Compare(cut, "%.4f", u"%.4f", real);
    Compare(cut, "%u", u"%u", static_cast<unsigned>(integer));

    // One directive: flags, then a width and a precision (absent, written
    // out, or taken from the arguments with '*'), a size and a conversion.
    std::string directive = "%";
    const uint8_t flags = in.Take<uint8_t>();
    for (int bit = 0; bit < 5; ++bit) {
        if (flags & (1 << bit))
            directive += "-+ #0"[bit];
    }
    const uint8_t shape = in.Take<uint8_t>();
    const int width = static_cast<int>(in.TakeUpTo(1200));
    const int precision = static_cast<int>(in.TakeUpTo(1200)) - 1; // -1: negative via '*'
    const bool widthStar = shape & 1, precisionStar = shape & 2;
    if (shape & 4)
        directive += widthStar ? "*" : std::to_string(width);
    if (shape & 8) {
        directive += ".";
        directive += precisionStar ? "*" : std::to_string(std::max(precision, 0));
    }
    const char conversion = "diouxXfFeEgG"[in.Take<uint8_t>() % 12];
    const bool floating = std::strchr("fFeEgG", conversion) != nullptr;
    const int sizes = (shape >> 4) % 3; // none, h, ll (written I64 half the time)
    std::string narrowSize, wideSize;
    if (!floating && sizes == 1)
        narrowSize = wideSize = "h";
    else if (!floating && sizes == 2) {
        narrowSize = "ll";
        wideSize = shape & 0x40 ? "I64" : "ll";
    }
    const std::string narrowFormat = directive + narrowSize + conversion;
    const std::u16string wideFormat = Widen(directive + wideSize + conversion);

    // The star arguments come first, in order, then the value.
    const bool longValue = !floating && sizes == 2;
    auto withValue = [&](auto... stars) {
        if (floating)
            Compare(cut, narrowFormat, wideFormat, stars..., real);
        else if (longValue)
            Compare(cut, narrowFormat, wideFormat, stars..., static_cast<long long>(integer));
        else
            Compare(cut, narrowFormat, wideFormat, stars..., static_cast<int>(integer));
    };
    const int starWidth = flags & 0x80 ? -width : width;
    if ((shape & 4) && widthStar && (shape & 8) && precisionStar)
        withValue(starWidth, precision);
    else if ((shape & 4) && widthStar)
        withValue(starWidth);
    else if ((shape & 8) && precisionStar)
        withValue(precision);
    else
        withValue();
    return 0;
}
