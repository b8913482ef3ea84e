#include "number_text.h"

#include <charconv>
#include <clocale>
#include <cstdio>
#include <cstring>

namespace win32::runtime {

namespace {

// A double's exact decimal expansion has at most 767 significant digits and
// 1074 digits after the point; any precision past this limit only adds
// zeros, which are counted rather than composed.
constexpr int kExactPrecision = 1100;

std::string Digits(std::uint64_t value, int base, bool upper) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value, base);
    std::string digits(buffer, result.ptr);
    if (upper) {
        for (char &c : digits) {
            if (c >= 'a' && c <= 'f')
                c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return digits;
}

// snprintf writes the decimal point of LC_NUMERIC; the device always writes
// ".". The program leaves LC_NUMERIC at "C", but a library may not.
void UseDotAsDecimalPoint(std::string *text) {
    const char *point = std::localeconv()->decimal_point;
    if (point == nullptr || std::strcmp(point, ".") == 0 || *point == 0)
        return;
    size_t at = text->find(point);
    if (at != std::string::npos)
        text->replace(at, std::strlen(point), ".");
}

} // namespace

NumberText IntegerText(char conversion, bool negative, std::uint64_t magnitude,
                       const ConversionFlags &flags, int precision) {
    NumberText text;
    const bool isSigned = conversion == 'd' || conversion == 'i';
    if (isSigned) {
        if (negative)
            text.prefix = "-";
        else if (flags.plus)
            text.prefix = "+";
        else if (flags.space)
            text.prefix = " ";
    }
    const int base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X') ? 16 : 10;
    // A precision of zero prints no digits for the value zero.
    if (!(precision == 0 && magnitude == 0))
        text.digits = Digits(magnitude, base, conversion == 'X');
    if (precision > 0 && static_cast<size_t>(precision) > text.digits.size())
        text.zeros = static_cast<size_t>(precision) - text.digits.size();
    if (flags.alt) {
        if (base == 8 && text.zeros == 0 && (text.digits.empty() || text.digits[0] != '0'))
            text.zeros = 1; // '#' forces a leading zero for octal
        else if (base == 16 && magnitude != 0)
            text.prefix += conversion == 'X' ? "0X" : "0x";
    }
    // With a precision, the '0' flag is ignored.
    text.zeroPadAllowed = precision < 0;
    return text;
}

NumberText FloatText(char conversion, double value, const ConversionFlags &flags, int precision) {
    if (precision < 0)
        precision = 6;
    const int composed = precision > kExactPrecision ? kExactPrecision : precision;

    char format[16];
    char *f = format;
    *f++ = '%';
    if (flags.alt)
        *f++ = '#';
    if (flags.plus)
        *f++ = '+';
    else if (flags.space)
        *f++ = ' ';
    std::snprintf(f, sizeof format - (f - format), ".%d%c", composed, conversion);

    const int length = std::snprintf(nullptr, 0, format, value);
    std::string core(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    std::snprintf(core.data(), core.size() + 1, format, value);
    UseDotAsDecimalPoint(&core);

    NumberText text;
    size_t body = 0;
    if (!core.empty() && (core[0] == '-' || core[0] == '+' || core[0] == ' '))
        body = 1;
    text.prefix = core.substr(0, body);
    const bool finite = core.find_first_of("nN", body) == std::string::npos &&
                        core.find_first_of("iI", body) == std::string::npos;
    text.zeroPadAllowed = finite;

    const bool general = conversion == 'g' || conversion == 'G';
    const bool extraZeros = finite && precision > composed && (!general || flags.alt);
    size_t exponent = core.find_first_of("eE", body);
    if (conversion == 'f' || conversion == 'F' || exponent == std::string::npos)
        exponent = core.size();
    text.digits = core.substr(body, exponent - body);
    text.suffix = core.substr(exponent);
    if (extraZeros)
        text.trailingZeros = static_cast<size_t>(precision - composed);
    return text;
}

NumberText PointerText(const void *pointer) {
    NumberText text;
    text.digits = Digits(reinterpret_cast<std::uintptr_t>(pointer), 16, true);
    text.zeros = 2 * sizeof(void *) - text.digits.size();
    text.zeroPadAllowed = false;
    return text;
}

} // namespace win32::runtime
