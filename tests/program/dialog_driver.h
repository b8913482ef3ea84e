// Driving the program's dialog on the headless screen: the real TrelvikDialog
// with observation added, field access, and reading the message box that is
// on top.
#pragma once

#include "stdafx.h"
#include "TrelvikDialog.h"

#include "test_text.h"

#include <string>
#include <utility>
#include <vector>

namespace driver {

// The six fields of the form, in template order.
extern const int kFields[6];

// TrelvikDialog as the program builds it, observed: the icon its constructor
// loaded, the WM_SETICON messages its window received during
// initialisation, and, while field recording is on, each WM_GETTEXT and
// WM_SETTEXT a field receives, recorded beside the library calls.
class ObservedDialog : public TrelvikDialog {
public:
    ObservedDialog();
    virtual ~ObservedDialog();

    HICON LoadedIcon() const { return m_hIcon; }
    std::vector<std::pair<WPARAM, LPARAM>> iconMessages;

protected:
    virtual BOOL OnInitDialog();
};

void RecordFields(bool on);

void SetField(HWND hDlg, int nID, const test::TString &text);
test::TString FieldText(HWND hDlg, int nID);
void ClickButton(HWND hDlg, int nID); // BM_CLICK
void QueueMouseClickOn(HWND hWnd);    // a real click on its middle cell
// The column where the text starts on a row of the headless screen, or -1.
int ColumnOnScreen(const std::string &text, int row);

// The message box that has the focus, as its window and the screen show it.
struct MessageBoxSeen {
    HWND hWnd = NULL;
    HWND owner = NULL;
    test::TString caption;
    std::vector<std::string> rows; // what it shows, as UTF-8 (see BoxRows)
    bool Shows(const std::string &text) const;
};
// hDlg: the dialog, which is never taken for a box.
MessageBoxSeen TopMessageBox(HWND hDlg);
// What a box shows, as UTF-8: its rows on the headless screen, the texts of
// its controls on Windows.
std::vector<std::string> BoxRows(HWND hBox);

// "MessageBox(owner, caption, text)" as the record shows a box that is up.
std::string BoxEntry(const MessageBoxSeen &box, const std::string &text);

} // namespace driver
