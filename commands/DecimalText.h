// A field's text read as a decimal number, as the value field is read.
#pragma once

// The text as a decimal number, in single precision: leading white space, a
// sign, digits with a decimal point, an exponent; the number ends at the
// first character that is not part of one, and no number gives 0.
float DecimalTextValue(const CString &text);
