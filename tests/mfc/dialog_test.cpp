// CDialog on the headless screen: the modal run from a template resource, its
// default OK and Cancel, commands routed through the message map, and the
// window services a dialog uses.
#include <afxwin.h>
#include <win32_host.h>

#include "mfc_test_resource.h"

#include "test_text.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

class TestDialog : public CDialog {
public:
    TestDialog() : CDialog(IDD_FRAMEWORK_TEST) {}
    std::vector<std::string> calls;
    HWND boundAtInit = NULL;

    virtual BOOL OnInitDialog() {
        boundAtInit = m_hWnd;
        calls.push_back("OnInitDialog");
        return CDialog::OnInitDialog();
    }

protected:
    virtual void OnOK() {
        calls.push_back("OnOK");
        CDialog::OnOK();
    }
    afx_msg void OnFirst() { calls.push_back("OnFirst"); }
    afx_msg void OnSecond() { calls.push_back("OnSecond"); }

    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(TestDialog, CDialog)
ON_BN_CLICKED(IDC_TEST_FIRST, OnFirst)
ON_BN_CLICKED(IDC_TEST_SECOND, OnSecond)
END_MESSAGE_MAP()

class DialogTest : public ::testing::Test {
protected:
    void SetUp() override { host::UseHeadlessScreen(80, 24); }
};

// Runs the dialog modally with `body` called once it is up, then ends it with
// Escape: the dialog must have opened, run the body and ended with IDCANCEL.
void WhileShown(CDialog &dlg, const std::function<void()> &body) {
    bool ran = false;
    host::QueueCall([&] {
        body();
        ran = true;
        host::QueueKey(VK_ESCAPE);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(ran) << "the dialog never ran";
}

void ClickWithMouse(HWND hWnd) {
    host::CellRect cells = host::WindowCells(hWnd);
    host::QueueClick(cells.col + cells.cols / 2, cells.row + cells.rows / 2);
}

struct EndCase {
    UINT key;
    INT_PTR result;
    std::vector<std::string> calls;
};

TEST_F(DialogTest, EndsOnTheDefaultOkAndCancel) {
    const EndCase cases[] = {
        // Enter in the field: no push button is the default, so it is IDOK.
        {VK_RETURN, IDOK, {"OnInitDialog", "OnOK"}},
        {VK_ESCAPE, IDCANCEL, {"OnInitDialog"}},
    };
    for (const EndCase &c : cases) {
        host::UseHeadlessScreen(80, 24);
        TestDialog dlg;
        host::QueueKey(c.key);
        EXPECT_EQ(dlg.DoModal(), c.result) << "key " << c.key;
        EXPECT_EQ(dlg.calls, c.calls);
        EXPECT_FALSE(host::ScriptExhausted());
    }
}

TEST_F(DialogTest, ReturnsMinusOneWithoutItsTemplate) {
    CDialog dlg(IDD_NOT_THERE);
    EXPECT_EQ(dlg.DoModal(), -1);
    EXPECT_EQ(dlg.GetSafeHwnd(), (HWND)NULL);
}

TEST_F(DialogTest, RoutesButtonClicksThroughItsMessageMap) {
    TestDialog dlg;
    host::QueueCall([&] { ::SendMessage(::GetDlgItem(dlg, IDC_TEST_FIRST), BM_CLICK, 0, 0); });
    // A button without an entry is ignored and the dialog goes on.
    host::QueueCall([&] { ::SendMessage(::GetDlgItem(dlg, IDC_TEST_UNMAPPED), BM_CLICK, 0, 0); });
    host::QueueCall([&] { ClickWithMouse(::GetDlgItem(dlg, IDC_TEST_SECOND)); });
    host::QueueCall([] { host::QueueKey(VK_ESCAPE); });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_EQ(dlg.calls, (std::vector<std::string>{"OnInitDialog", "OnFirst", "OnSecond"}));
    EXPECT_FALSE(host::ScriptExhausted());
}

TEST_F(DialogTest, IsBoundToItsWindowOnlyWhileItRuns) {
    TestDialog dlg;
    HWND seen = NULL;
    host::QueueCall([&] {
        seen = dlg.GetSafeHwnd();
        EXPECT_EQ(CWnd::FromHandlePermanent(seen), &dlg);
        EXPECT_TRUE(::IsWindow(seen));
        host::QueueKey(VK_ESCAPE);
    });
    dlg.DoModal();
    EXPECT_NE(seen, (HWND)NULL);
    EXPECT_EQ(dlg.boundAtInit, seen);
    EXPECT_EQ(dlg.GetSafeHwnd(), (HWND)NULL);
    EXPECT_EQ(CWnd::FromHandlePermanent(seen), (CWnd *)NULL);
}

TEST_F(DialogTest, ReadsAndWritesItemText) {
    TestDialog dlg;
    const test::TString longText(300, _T('7'));
    WhileShown(dlg, [&] {
        dlg.SetDlgItemText(IDC_TEST_EDIT, longText.c_str());

        CString whole;
        EXPECT_EQ(dlg.GetDlgItemText(IDC_TEST_EDIT, whole), 300);
        EXPECT_EQ(test::TString(whole), longText);

        // The count includes the terminator.
        TCHAR buffer[20];
        EXPECT_EQ(dlg.GetDlgItemText(IDC_TEST_EDIT, buffer, 20), 19);
        EXPECT_EQ(test::TString(buffer), longText.substr(0, 19));

        dlg.SetDlgItemText(IDC_TEST_EDIT, _T(""));
        EXPECT_EQ(dlg.GetDlgItemText(IDC_TEST_EDIT, whole), 0);
        EXPECT_TRUE(whole.IsEmpty());
    });
}

TEST_F(DialogTest, CentresAnUnownedDialogOnTheScreen) {
    TestDialog dlg;
    WhileShown(dlg, [&] {
        ::SetWindowPos(dlg, NULL, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        dlg.CenterWindow(NULL);
        RECT screen, window;
        ::GetWindowRect(::GetDesktopWindow(), &screen);
        ::GetWindowRect(dlg, &window);
        EXPECT_LE(std::abs((window.left - screen.left) - (screen.right - window.right)), 1);
        EXPECT_LE(std::abs((window.top - screen.top) - (screen.bottom - window.bottom)), 1);
        EXPECT_GT(window.left, screen.left);
    });
}

TEST_F(DialogTest, KeepsTheBigAndTheSmallIcon) {
    TestDialog dlg;
    HICON first = reinterpret_cast<HICON>(0x1000);
    HICON second = reinterpret_cast<HICON>(0x2000);
    WhileShown(dlg, [&] {
        EXPECT_EQ(dlg.SetIcon(first, TRUE), (HICON)NULL);
        EXPECT_EQ(dlg.SetIcon(second, FALSE), (HICON)NULL);
        EXPECT_EQ(dlg.GetIcon(TRUE), first);
        EXPECT_EQ(dlg.GetIcon(FALSE), second);
        EXPECT_EQ(dlg.SetIcon(second, TRUE), first);
        EXPECT_EQ(dlg.GetIcon(TRUE), second);
    });
}

} // namespace
