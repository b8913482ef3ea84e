// What every module command shares: reading the form's fields and reporting
// the outcome.
#include "stdafx.h"
#include "TrelvikDialog.h"

#include "DecimalText.h"

// The first 19 characters of the field, as a decimal integer.
int TrelvikDialog::ReadIntegerField(int nID) const {
    TCHAR text[20];
    GetDlgItemText(nID, text, 20);
    return _ttol(text);
}

// The whole value field as a decimal number, in single precision.
float TrelvikDialog::ReadValueField() const {
    CString text;
    GetDlgItemText(IDC_AO_VALUE, text);
    return DecimalTextValue(text);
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
