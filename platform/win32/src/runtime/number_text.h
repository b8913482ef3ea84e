// The text of one numeric printf conversion, built without any locale and
// without its field width, so that the caller can pad it without composing
// the padding in memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace win32::runtime {

struct ConversionFlags {
    bool left = false;  // '-'
    bool plus = false;  // '+'
    bool space = false; // ' '
    bool alt = false;   // '#'
    bool zero = false;  // '0'
};

// prefix, zeros '0' units, digits, trailingZeros '0' units, suffix. Zero
// padding for the field width goes right after the prefix, when allowed.
struct NumberText {
    std::string prefix; // sign and radix prefix
    size_t zeros = 0;
    std::string digits;
    size_t trailingZeros = 0;
    std::string suffix; // exponent
    bool zeroPadAllowed = true;

    size_t Length() const {
        return prefix.size() + zeros + digits.size() + trailingZeros + suffix.size();
    }
};

// An integer conversion (d i u o x X) of a value already reduced to its
// argument size: `negative` with its magnitude for d and i, else the value.
// precision < 0 means none was given.
NumberText IntegerText(char conversion, bool negative, std::uint64_t magnitude,
                       const ConversionFlags &flags, int precision);

// A floating conversion (f F e E g G); precision < 0 means the default 6.
// The decimal point is always ".".
NumberText FloatText(char conversion, double value, const ConversionFlags &flags, int precision);

// %p: the pointer's value in upper-case hexadecimal, two digits per byte.
NumberText PointerText(const void *pointer);

} // namespace win32::runtime
