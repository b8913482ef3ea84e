#include "stdafx.h"
#include "DecimalText.h"

#include <stdlib.h>
#include <string>

namespace {
// The characters a decimal number is written with: white space before it,
// signs, digits, the decimal point and the exponent.
bool IsDecimalNumberCharacter(TCHAR ch) {
    return (ch >= _T('0') && ch <= _T('9')) || ch == _T('.') || ch == _T('+') || ch == _T('-') ||
           ch == _T('e') || ch == _T('E') || ch == _T(' ') || ch == _T('\t') || ch == _T('\n') ||
           ch == _T('\v') || ch == _T('\f') || ch == _T('\r');
}
} // namespace

// atof reads bytes: the text goes to it up to the first character that no
// decimal number holds, so that a character outside ASCII ends the number
// instead of turning into a digit, and the value never depends on what else
// a runtime's atof accepts (hexadecimal, INF, NAN).
float DecimalTextValue(const CString &text) {
    std::string number;
    for (int i = 0; i < text.GetLength() && IsDecimalNumberCharacter(text[i]); i++)
        number += char(text[i]);
    return float(atof(number.c_str()));
}
