// CString over a standard string of TCHAR: it always holds its terminator,
// so operator LPCTSTR is never without one.
#include <afxstr.h>

CString::CString() {}
CString::CString(const CString &stringSrc) : m_str(stringSrc.m_str) {}
CString::CString(LPCTSTR lpsz) : m_str(lpsz != NULL ? lpsz : _T("")) {}
CString::CString(TCHAR ch, int nRepeat) : m_str(nRepeat > 0 ? size_t(nRepeat) : 0, ch) {}
CString::~CString() {}

CString &CString::operator=(const CString &stringSrc) {
    m_str = stringSrc.m_str;
    return *this;
}

CString &CString::operator=(LPCTSTR lpsz) {
    m_str = lpsz != NULL ? lpsz : _T("");
    return *this;
}

CString &CString::operator+=(const CString &string) {
    m_str += string.m_str;
    return *this;
}

CString &CString::operator+=(LPCTSTR lpsz) {
    if (lpsz != NULL)
        m_str += lpsz;
    return *this;
}

int CString::GetLength() const {
    return int(m_str.size());
}
BOOL CString::IsEmpty() const {
    return m_str.empty();
}
void CString::Empty() {
    m_str.clear();
}

TCHAR CString::GetAt(int nIndex) const {
    return m_str.at(size_t(nIndex));
}
TCHAR CString::operator[](int nIndex) const {
    return GetAt(nIndex);
}
void CString::SetAt(int nIndex, TCHAR ch) {
    m_str.at(size_t(nIndex)) = ch;
}
CString::operator LPCTSTR() const {
    return m_str.c_str();
}

LPTSTR CString::GetBuffer(int nMinBufLength) {
    if (nMinBufLength > GetLength())
        m_str.resize(size_t(nMinBufLength));
    return m_str.data();
}

void CString::ReleaseBuffer(int nNewLength) {
    if (nNewLength < 0)
        nNewLength = int(std::char_traits<TCHAR>::length(m_str.c_str()));
    if (size_t(nNewLength) < m_str.size())
        m_str.resize(size_t(nNewLength));
}

void CString::Format(LPCTSTR lpszFormat, ...) {
    va_list argList;
    va_start(argList, lpszFormat);
    FormatV(lpszFormat, argList);
    va_end(argList);
}

void CString::FormatV(LPCTSTR lpszFormat, va_list argList) {
    // Measure first, then print into room for exactly that much, so that a
    // line is never cut.
    va_list measureList;
    va_copy(measureList, argList);
    int nLength = _vsctprintf(lpszFormat, measureList);
    va_end(measureList);
    if (nLength < 0) {
        Empty();
        return;
    }
    std::basic_string<TCHAR> text(size_t(nLength) + 1, TCHAR(0));
    int nWritten = _vsntprintf(text.data(), text.size(), lpszFormat, argList);
    text.resize(nWritten >= 0 ? size_t(nWritten) : 0);
    m_str.swap(text);
}

bool operator==(const CString &s1, LPCTSTR s2) {
    return s1.m_str == (s2 != NULL ? s2 : _T(""));
}
bool operator!=(const CString &s1, LPCTSTR s2) {
    return !(s1 == s2);
}
