// Any UTF-16 text as the value field's: the program's conversion against a
// reference that reads the longest decimal number at its start by the
// grammar alone (C white space, a sign, digits with at most one point, an
// exponent with at least one digit) and converts only that; never NaN.
#include "fuzz_check.h"

#include "stdafx.h"
#include "DecimalText.h"

#include <cmath>

namespace {

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

float Reference(const std::u16string &text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || (text[i] >= u'\t' && text[i] <= u'\r')))
        ++i;
    std::string number;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        number += char(text[i++]);
    size_t digits = 0;
    for (; i < text.size() && IsDigit(text[i]); ++i, ++digits)
        number += char(text[i]);
    if (i < text.size() && text[i] == u'.') {
        number += '.';
        for (++i; i < text.size() && IsDigit(text[i]); ++i, ++digits)
            number += char(text[i]);
    }
    if (digits == 0)
        return 0.0f;
    if (i + 1 < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        size_t j = i + 1;
        std::string exponent = "e";
        if (text[j] == u'+' || text[j] == u'-')
            exponent += char(text[j++]);
        if (j < text.size() && IsDigit(text[j])) {
            for (; j < text.size() && IsDigit(text[j]); ++j)
                exponent += char(text[j]);
            number += exponent;
        }
    }
    return float(std::strtod(number.c_str(), nullptr));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::u16string units = fuzz::Utf16Units(data, size);
    // A field's text ends at its first NUL, as a window's text does.
    units = units.substr(0, units.find(u'\0'));
    const float value = DecimalTextValue(CString(units.c_str()));
    const float expected = Reference(units);
    FUZZ_CHECK(!std::isnan(value));
    FUZZ_CHECK(value == expected && std::signbit(value) == std::signbit(expected));
    return 0;
}
