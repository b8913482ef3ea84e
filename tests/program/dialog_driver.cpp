#include "dialog_driver.h"
#include "recording_module_library.h"
#include "utf8.h"

#include <win32_host.h>

#include <map>

namespace driver {

const int kFields[6] = {IDC_SLOT,     IDC_TOTAL_CHANNEL, IDC_CHANNEL,
                        IDC_AO_VALUE, IDC_RESULT,        IDC_WDT_TIMEOUT};

namespace {

struct Subclassed {
    int nID;
    WNDPROC original;
};
std::map<HWND, Subclassed> subclassedFields;
bool recordingFields = false;

ObservedDialog *observed = NULL;
WNDPROC dialogOriginal = NULL;

LRESULT CALLBACK FieldProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    const Subclassed &field = subclassedFields.at(hWnd);
    if (recordingFields && message == WM_GETTEXT)
        recording::Record("read " + std::to_string(field.nID));
    if (recordingFields && message == WM_SETTEXT)
        recording::Record("write " + std::to_string(field.nID) + " \"" +
                          test::TextUtf8(reinterpret_cast<LPCWSTR>(lParam)) + "\"");
    return field.original(hWnd, message, wParam, lParam);
}

LRESULT CALLBACK DialogWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_SETICON && observed != NULL)
        observed->iconMessages.emplace_back(wParam, lParam);
    return dialogOriginal(hWnd, message, wParam, lParam);
}

WNDPROC Subclass(HWND hWnd, WNDPROC proc) {
    return reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrW(hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(proc)));
}

} // namespace

ObservedDialog::ObservedDialog() {
    observed = this;
}

ObservedDialog::~ObservedDialog() {
    if (observed == this)
        observed = NULL;
    subclassedFields.clear();
    recordingFields = false;
}

BOOL ObservedDialog::OnInitDialog() {
    dialogOriginal = Subclass(m_hWnd, DialogWindowProc);
    BOOL result = TrelvikDialog::OnInitDialog();
    subclassedFields.clear();
    for (int nID : kFields) {
        HWND hField = ::GetDlgItem(m_hWnd, nID);
        subclassedFields[hField] = Subclassed{nID, NULL};
        subclassedFields[hField].original = Subclass(hField, FieldProc);
    }
    return result;
}

void RecordFields(bool on) {
    recordingFields = on;
}

void SetField(HWND hDlg, int nID, const test::TString &text) {
    ::SetDlgItemTextW(hDlg, nID, text.c_str());
}

test::TString FieldText(HWND hDlg, int nID) {
    HWND hField = ::GetDlgItem(hDlg, nID);
    test::TString text(size_t(::GetWindowTextLengthW(hField)) + 1, _T('\0'));
    text.resize(size_t(::GetWindowTextW(hField, text.data(), int(text.size()))));
    return text;
}

void ClickButton(HWND hDlg, int nID) {
    ::SendMessageW(::GetDlgItem(hDlg, nID), BM_CLICK, 0, 0);
}

void QueueMouseClickOn(HWND hWnd) {
    host::CellRect cells = host::WindowCells(hWnd);
    host::QueueClick(cells.col + cells.cols / 2, cells.row + cells.rows / 2);
}

bool MessageBoxSeen::Shows(const std::string &text) const {
    for (const std::string &row : rows)
        if (row.find(text) != std::string::npos)
            return true;
    return false;
}

MessageBoxSeen TopMessageBox(HWND hDlg) {
    MessageBoxSeen box;
    HWND hFocus = ::GetFocus();
    HWND hWnd = hFocus;
    while (hWnd != NULL && (::GetWindowLongW(hWnd, GWL_STYLE) & WS_CHILD))
        hWnd = ::GetParent(hWnd);
    if (hWnd == NULL || hWnd == hDlg)
        return box;
    box.hWnd = hWnd;
    box.owner = ::GetParent(hWnd);
    box.caption.resize(size_t(::GetWindowTextLengthW(hWnd)) + 1);
    box.caption.resize(size_t(::GetWindowTextW(hWnd, box.caption.data(), int(box.caption.size()))));
    box.rows = BoxRows(hWnd);
    return box;
}

std::string BoxEntry(const MessageBoxSeen &box, const std::string &text) {
    return std::string("MessageBox(") + (box.owner == NULL ? "no owner" : "owned") + ", \"" +
           test::TextUtf8(box.caption) + "\", " +
           (box.Shows(text) ? "\"" + text + "\"" : "other text") +
           (box.Shows("OK") && !box.Shows("Cancel") ? ", OK only" : ", other buttons") + ")";
}

} // namespace driver
