// CString: a counted, growable string of TCHAR, as far as the framework and
// its programs use it.
#pragma once

#include <stdarg.h>
#include <string>
#include <tchar.h>
#include <windows.h>

class CString {
public:
    CString();
    CString(const CString &stringSrc);
    CString(LPCTSTR lpsz);
    CString(TCHAR ch, int nRepeat = 1);
    ~CString();

    CString &operator=(const CString &stringSrc);
    CString &operator=(LPCTSTR lpsz);
    CString &operator+=(const CString &string);
    CString &operator+=(LPCTSTR lpsz);

    int GetLength() const;
    BOOL IsEmpty() const;
    void Empty();

    TCHAR GetAt(int nIndex) const;
    TCHAR operator[](int nIndex) const;
    void SetAt(int nIndex, TCHAR ch);
    operator LPCTSTR() const;

    // Direct access to the characters: GetBuffer gives room for at least
    // nMinBufLength characters plus the terminator; ReleaseBuffer ends the
    // access, taking the length up to the first terminator when nNewLength is
    // -1.
    LPTSTR GetBuffer(int nMinBufLength);
    void ReleaseBuffer(int nNewLength = -1);

    // printf-style formatting; the whole result is kept, however long.
    void Format(LPCTSTR lpszFormat, ...);
    void FormatV(LPCTSTR lpszFormat, va_list argList);

    friend bool operator==(const CString &s1, LPCTSTR s2);
    friend bool operator!=(const CString &s1, LPCTSTR s2);

private:
    std::basic_string<TCHAR> m_str;
};
