// The runtime's wide formatted printing over WCHAR text: _vscwprintf,
// _vsnwprintf and _snwprintf. One pass over the format both counts the whole
// result and writes as much of it as the buffer holds, so the length that
// _vscwprintf reports is exactly what _vsnwprintf composes.
#include "number_text.h"

#include <tchar.h>

#include <climits>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace win32::runtime {

namespace {

// Counts every unit of the result and keeps those that fit the buffer.
class Output {
public:
    Output(WCHAR *buffer, size_t capacity) : buffer_(buffer), capacity_(capacity) {}

    void Put(WCHAR unit) {
        if (length_ < capacity_)
            buffer_[length_] = unit;
        ++length_;
    }
    void Repeat(WCHAR unit, size_t count) {
        for (size_t i = length_; i < capacity_ && i < length_ + count; ++i)
            buffer_[i] = unit;
        length_ += count;
    }
    void Units(const WCHAR *units, size_t count) {
        for (size_t i = 0; i < count; ++i)
            Put(units[i]);
    }
    // Narrow text from the number formatting is ASCII.
    void Ascii(std::string_view text) {
        for (char c : text)
            Put(static_cast<WCHAR>(static_cast<unsigned char>(c)));
    }
    size_t Length() const { return length_; }

private:
    WCHAR *buffer_;
    size_t capacity_;
    size_t length_ = 0;
};

enum class Size { Default, Short, Long32, Long64 };

struct Directive {
    ConversionFlags flags;
    int width = 0;
    int precision = -1; // none given
    Size size = Size::Default;
    bool byteText = false; // 'h' before c or s
    char conversion = 0;
};

bool IsFloating(char conversion) {
    return conversion != 0 && std::strchr("fFeEgG", conversion) != nullptr;
}

bool ParseNumber(const WCHAR *&p, int *value) {
    long long n = 0;
    while (*p >= u'0' && *p <= u'9') {
        n = n * 10 + (*p++ - u'0');
        if (n > INT_MAX)
            return false;
    }
    *value = static_cast<int>(n);
    return true;
}

// Reads one directive after its '%'; false for one this runtime rejects.
bool ParseDirective(const WCHAR *&p, va_list &args, Directive *d) {
    for (;; ++p) {
        if (*p == u'-')
            d->flags.left = true;
        else if (*p == u'+')
            d->flags.plus = true;
        else if (*p == u' ')
            d->flags.space = true;
        else if (*p == u'#')
            d->flags.alt = true;
        else if (*p == u'0')
            d->flags.zero = true;
        else
            break;
    }
    if (*p == u'*') {
        ++p;
        int width = va_arg(args, int);
        if (width < 0) {
            if (width == INT_MIN)
                return false;
            d->flags.left = true;
            width = -width;
        }
        d->width = width;
    } else if (!ParseNumber(p, &d->width)) {
        return false;
    }
    if (*p == u'.') {
        ++p;
        if (*p == u'*') {
            ++p;
            int precision = va_arg(args, int);
            d->precision = precision < 0 ? -1 : precision; // negative: as if omitted
        } else if (!ParseNumber(p, &d->precision)) {
            return false;
        }
    }
    if (*p == u'h') {
        ++p;
        d->size = Size::Short;
    } else if (*p == u'l') {
        ++p;
        d->size = Size::Long32;
        if (*p == u'l') {
            ++p;
            d->size = Size::Long64;
        }
    } else if (p[0] == u'I' && p[1] == u'6' && p[2] == u'4') {
        p += 3;
        d->size = Size::Long64;
    } else if (p[0] == u'I' && p[1] == u'3' && p[2] == u'2') {
        p += 3;
        d->size = Size::Long32;
    }
    const WCHAR c = *p;
    if (c == 0 || c > 0x7F)
        return false;
    d->conversion = static_cast<char>(c);
    ++p;
    if (IsFloating(d->conversion))
        return d->size == Size::Default || d->size == Size::Long32; // "%lf" is a double
    switch (d->conversion) {
    case 'c':
    case 's':
        // In the wide functions %c and %s take WCHAR text, %hc and %hs bytes;
        // %lc and %ls are WCHAR too.
        d->byteText = d->size == Size::Short;
        return d->size == Size::Default || d->size == Size::Short || d->size == Size::Long32;
    case 'd':
    case 'i':
    case 'u':
    case 'o':
    case 'x':
    case 'X':
    case '%':
        return true;
    case 'p':
        return d->size == Size::Default;
    default:
        return false;
    }
}

void PadTo(Output &out, const Directive &d, size_t length, bool before) {
    if (static_cast<size_t>(d.width) > length && d.flags.left != before)
        out.Repeat(u' ', static_cast<size_t>(d.width) - length);
}

void PutNumber(Output &out, const Directive &d, const NumberText &text) {
    const size_t length = text.Length();
    const size_t pad = static_cast<size_t>(d.width) > length ? d.width - length : 0;
    const bool zeroPad = d.flags.zero && !d.flags.left && text.zeroPadAllowed;
    if (!d.flags.left && !zeroPad)
        out.Repeat(u' ', pad);
    out.Ascii(text.prefix);
    if (zeroPad)
        out.Repeat(u'0', pad);
    out.Repeat(u'0', text.zeros);
    out.Ascii(text.digits);
    out.Repeat(u'0', text.trailingZeros);
    out.Ascii(text.suffix);
    if (d.flags.left)
        out.Repeat(u' ', pad);
}

// Integer arguments by size: 'l' is the device's 32-bit long, as for LONG and
// DWORD; "ll" and "I64" are 64-bit.
void PutInteger(Output &out, const Directive &d, va_list &args) {
    const bool isSigned = d.conversion == 'd' || d.conversion == 'i';
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (d.size == Size::Long64) {
        if (isSigned) {
            long long v = va_arg(args, long long);
            negative = v < 0;
            magnitude =
                negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
        } else {
            magnitude = va_arg(args, unsigned long long);
        }
    } else {
        const unsigned int raw = va_arg(args, unsigned int);
        if (isSigned) {
            std::int64_t v = d.size == Size::Short ? static_cast<std::int16_t>(raw)
                                                   : static_cast<std::int32_t>(raw);
            negative = v < 0;
            magnitude = static_cast<std::uint64_t>(negative ? -v : v);
        } else {
            magnitude = d.size == Size::Short ? static_cast<std::uint16_t>(raw) : raw;
        }
    }
    PutNumber(out, d, IntegerText(d.conversion, negative, magnitude, d.flags, d.precision));
}

void PutText(Output &out, const Directive &d, va_list &args) {
    if (d.conversion == 'c') {
        const unsigned int raw = va_arg(args, unsigned int);
        // A byte is widened to the code unit of the same value, the inverse
        // of narrowing by the low 8 bits.
        const WCHAR unit = d.byteText ? static_cast<WCHAR>(raw & 0xFF) : static_cast<WCHAR>(raw);
        PadTo(out, d, 1, true);
        out.Put(unit);
        PadTo(out, d, 1, false);
        return;
    }
    const size_t limit = d.precision < 0 ? SIZE_MAX : static_cast<size_t>(d.precision);
    if (d.byteText) {
        const char *text = va_arg(args, const char *);
        if (text == nullptr)
            text = "(null)";
        size_t length = 0;
        while (length < limit && text[length] != 0)
            ++length;
        PadTo(out, d, length, true);
        for (size_t i = 0; i < length; ++i)
            out.Put(static_cast<WCHAR>(static_cast<unsigned char>(text[i])));
        PadTo(out, d, length, false);
    } else {
        const WCHAR *text = va_arg(args, const WCHAR *);
        if (text == nullptr)
            text = u"(null)";
        size_t length = 0;
        while (length < limit && text[length] != 0)
            ++length;
        PadTo(out, d, length, true);
        out.Units(text, length);
        PadTo(out, d, length, false);
    }
}

// Formats the whole result into `out`; false for a format this runtime
// rejects (an unknown conversion or size, a width or precision beyond INT_MAX).
bool Format(Output &out, const WCHAR *format, va_list &args) {
    for (const WCHAR *p = format; *p != 0;) {
        if (*p != u'%') {
            out.Put(*p++);
            continue;
        }
        ++p;
        Directive d;
        if (!ParseDirective(p, args, &d))
            return false;
        switch (d.conversion) {
        case '%':
            out.Put(u'%');
            break;
        case 'c':
        case 's':
            PutText(out, d, args);
            break;
        case 'p':
            PutNumber(out, d, PointerText(va_arg(args, const void *)));
            break;
        default:
            if (IsFloating(d.conversion))
                PutNumber(out, d,
                          FloatText(d.conversion, va_arg(args, double), d.flags, d.precision));
            else
                PutInteger(out, d, args);
            break;
        }
    }
    return out.Length() <= INT_MAX;
}

int FormatInto(WCHAR *buffer, size_t count, const WCHAR *format, va_list args) {
    if (format == nullptr)
        return -1;
    Output out(buffer, count);
    va_list walk;
    va_copy(walk, args);
    const bool ok = Format(out, format, walk);
    va_end(walk);
    if (!ok) {
        if (count > 0)
            buffer[0] = 0;
        return -1;
    }
    // As the device's runtime: terminated when there is room, complete but
    // unterminated when it fills the buffer exactly, -1 when it is cut.
    const size_t length = out.Length();
    if (buffer == nullptr)
        return static_cast<int>(length);
    if (length < count)
        buffer[length] = 0;
    return length <= count ? static_cast<int>(length) : -1;
}

} // namespace

} // namespace win32::runtime

extern "C" int _vscwprintf(const WCHAR *format, va_list args) {
    return win32::runtime::FormatInto(nullptr, 0, format, args);
}

extern "C" int _vsnwprintf(WCHAR *buffer, size_t count, const WCHAR *format, va_list args) {
    // A null buffer with a count of zero asks for the length alone.
    if (buffer == nullptr && count != 0)
        return -1;
    return win32::runtime::FormatInto(buffer, count, format, args);
}

extern "C" int _snwprintf(WCHAR *buffer, size_t count, const WCHAR *format, ...) {
    va_list args;
    va_start(args, format);
    const int result = _vsnwprintf(buffer, count, format, args);
    va_end(args);
    return result;
}
