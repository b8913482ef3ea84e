// What every module command shares: reading the form's fields and reporting
// the outcome.
#include "stdafx.h"
#include "TrelvikDialog.h"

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

// The first 19 characters of the field, as a decimal integer.
int TrelvikDialog::ReadIntegerField(int nID) const {
    TCHAR text[20];
    GetDlgItemText(nID, text, 20);
    return _ttol(text);
}

// The whole value field as a decimal number, in single precision. atof
// reads bytes: the text goes to it up to the first character that no decimal
// number holds, so that a character outside ASCII ends the number instead of
// turning into a digit, and the value never depends on what else a runtime's
// atof accepts (hexadecimal, INF, NAN).
float TrelvikDialog::ReadValueField() const {
    CString text;
    GetDlgItemText(IDC_AO_VALUE, text);
    std::string number;
    for (int i = 0; i < text.GetLength() && IsDecimalNumberCharacter(text[i]); i++)
        number += char(text[i]);
    return float(atof(number.c_str()));
}

// Replaces the whole text of a field with the formatted result.
void TrelvikDialog::ReportResult(int nID, LPCTSTR lpszFormat, ...) {
    va_list args;
    va_start(args, lpszFormat);
    CString line;
    line.FormatV(lpszFormat, args);
    va_end(args);
    SetDlgItemText(nID, line);
}

// The box has no owner, so the dialog stays usable while it is shown.
void TrelvikDialog::ReportError(LPCTSTR lpszText) {
    ::MessageBox(NULL, lpszText, _T("Trelvik"), MB_OK);
}
