// The application shell on the headless screen: how the dialog starts, how
// it ends, and a command run from the dialog while another command's message
// box is up.
#include "dialog_driver.h"
#include "recording_module_library.h"
#include "TrelvikApp.h"

#include <win32_host.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

using Record = std::vector<std::string>;

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        recording::Reset();
        host::UseHeadlessScreen(80, 24);
    }
};

// The control that has the focus, or the combo box whose edit part has it.
int FocusedControlID(HWND hDlg) {
    HWND hFocus = ::GetFocus();
    while (hFocus != NULL && ::GetParent(hFocus) != hDlg)
        hFocus = ::GetParent(hFocus);
    return hFocus != NULL ? ::GetDlgCtrlID(hFocus) : 0;
}

TEST_F(ShellTest, StartsCentredWithTheFocusInTheSlotAndBothIcons) {
    driver::ObservedDialog dlg;
    host::QueueCall([&] {
        HWND hDlg = dlg.GetSafeHwnd();
        RECT screen, window;
        ::GetWindowRect(::GetDesktopWindow(), &screen);
        ::GetWindowRect(hDlg, &window);
        EXPECT_LE(std::abs((window.left - screen.left) - (screen.right - window.right)), 1);
        EXPECT_LE(std::abs((window.top - screen.top) - (screen.bottom - window.bottom)), 1);

        EXPECT_EQ(FocusedControlID(hDlg), IDC_SLOT);

        HICON hIcon = dlg.LoadedIcon();
        EXPECT_NE(hIcon, (HICON)NULL);
        EXPECT_EQ(hIcon, ::LoadIconW(::GetModuleHandleW(NULL), MAKEINTRESOURCE(IDR_MAINFRAME)));
        const std::vector<std::pair<WPARAM, LPARAM>> bigThenSmall = {
            {ICON_BIG, reinterpret_cast<LPARAM>(hIcon)},
            {ICON_SMALL, reinterpret_cast<LPARAM>(hIcon)}};
        EXPECT_EQ(dlg.iconMessages, bigThenSmall);
        EXPECT_EQ(::SendMessageW(hDlg, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(hIcon));
        EXPECT_EQ(::SendMessageW(hDlg, WM_GETICON, ICON_SMALL, 0),
                  reinterpret_cast<LRESULT>(hIcon));

        for (int nID : driver::kFields)
            EXPECT_EQ(driver::FieldText(hDlg, nID), _T("")) << "field " << nID;
        host::QueueKey(VK_ESCAPE);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_FALSE(host::ScriptExhausted());
}

struct EndCase {
    const char *how;
    int tabs;         // Tab presses from the slot field
    int focusedField; // where the focus is then
    UINT key;
};

// The program as it runs: the framework's main function, the one application
// object, its dialog. Typing into a field and pressing Enter ends it all
// without a library call, as Escape does.
TEST_F(ShellTest, EnterInAFieldEndsTheProgramWithoutACommand) {
    const EndCase cases[] = {
        {"Enter in slot", 0, IDC_SLOT, VK_RETURN},
        {"Enter in total", 1, IDC_TOTAL_CHANNEL, VK_RETURN},
        {"Enter in channel", 2, IDC_CHANNEL, VK_RETURN},
        {"Enter in value", 4, IDC_AO_VALUE, VK_RETURN},
        {"Enter in result", 5, IDC_RESULT, VK_RETURN},
        {"Enter in timeout", 8, IDC_WDT_TIMEOUT, VK_RETURN},
        {"Escape", 0, IDC_SLOT, VK_ESCAPE},
    };
    for (const EndCase &c : cases) {
        SCOPED_TRACE(c.how);
        recording::Reset();
        host::UseHeadlessScreen(80, 24);
        for (int i = 0; i < c.tabs; ++i)
            host::QueueKey(VK_TAB);
        host::QueueText(u"5");
        host::QueueCall([&] {
            HWND hDlg = AfxGetMainWnd()->GetSafeHwnd();
            EXPECT_EQ(FocusedControlID(hDlg), c.focusedField);
            EXPECT_EQ(driver::FieldText(hDlg, c.focusedField), _T("5"));
        });
        host::QueueKey(c.key);
        static TCHAR commandLine[] = _T("");
        EXPECT_EQ(AfxWinMain(::GetModuleHandleW(NULL), NULL, commandLine, SW_SHOW), 0);
        EXPECT_FALSE(host::ScriptExhausted()) << "the dialog did not end by itself";
        EXPECT_EQ(recording::TheRecord(), Record{});
        EXPECT_EQ(AfxGetMainWnd(), (CWnd *)NULL);
    }
}

struct SecondCommand {
    int button;
    const char *call;
    const char *errorText;
};

// Buttons away from the dialog's middle, where the box comes up.
const SecondCommand kSecondCommands[] = {
    {IDC_READ_POWERON_VALUE, "qel_ReadModulePowerOnValueAO(7, 3, 0, 0, in 0)",
     "Read PowerOn ValueAO error"},
    {IDC_RESET_WDT, "qel_ResetModuleWDT(7, 3)", "Reset Module WDT error"},
    {IDC_REFRESH_WDT, "qel_RefreshModuleWDT(7, 3)", "Refresh Module WDT error"},
    {IDC_CONFIG_WDT, "qel_SetModuleWDTConfig(7, 3, 1, 0, 0)", "Config WDT error"},
};

// The first of them whose middle cell the box leaves free.
const SecondCommand *UncoveredCommand(HWND hDlg, HWND hBox) {
    host::CellRect box = host::WindowCells(hBox);
    for (const SecondCommand &command : kSecondCommands) {
        host::CellRect cells = host::WindowCells(::GetDlgItem(hDlg, command.button));
        int col = cells.col + cells.cols / 2, row = cells.row + cells.rows / 2;
        if (col < box.col || col >= box.col + box.cols || row < box.row ||
            row >= box.row + box.rows)
            return &command;
    }
    return NULL;
}

// The box has no owner, so the dialog under it still takes clicks: a second
// command runs from inside the first one's box, after the first has closed
// its link. The click's focus activates the dialog, so when the inner box
// ends the dialog is in front, not the outer box.
TEST_F(ShellTest, AButtonWorksWhileAMessageBoxIsUp) {
    recording::TheScript().result = FALSE;
    driver::ObservedDialog dlg;
    const SecondCommand *second = NULL;
    host::QueueCall([&] {
        HWND hDlg = dlg.GetSafeHwnd();
        driver::SetField(hDlg, IDC_SLOT, _T("3"));
        host::QueueCall([&, hDlg] {
            driver::MessageBoxSeen first = driver::TopMessageBox(hDlg);
            ASSERT_NE(first.hWnd, (HWND)NULL);
            recording::Record(driver::BoxEntry(first, "Write AO error"));
            second = UncoveredCommand(hDlg, first.hWnd);
            ASSERT_NE(second, nullptr);
            driver::QueueMouseClickOn(::GetDlgItem(hDlg, second->button));
            host::QueueCall([&, hDlg, outerBox = first.hWnd] {
                driver::MessageBoxSeen inner = driver::TopMessageBox(hDlg);
                recording::Record("inner " + driver::BoxEntry(inner, second->errorText));
                host::QueueKey(VK_RETURN);
                // The inner box's end activates the window below it: the
                // dialog, which the click's focus brought to the top; the
                // outer box waits behind it until it is answered.
                host::QueueCall([&, hDlg, outerBox] {
                    EXPECT_EQ(driver::TopMessageBox(hDlg).hWnd, (HWND)NULL);
                    EXPECT_EQ(::GetFocus(), ::GetDlgItem(hDlg, second->button));
                    EXPECT_TRUE(::IsWindowVisible(outerBox));
                    driver::ClickButton(outerBox, IDOK);
                });
            });
        });
        driver::ClickButton(hDlg, IDC_WRITE_AO);
        host::QueueKey(VK_ESCAPE);
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_FALSE(host::ScriptExhausted());
    ASSERT_NE(second, nullptr);

    const std::string box = "MessageBox(no owner, \"Trelvik\", ";
    EXPECT_EQ(
        recording::TheRecord(),
        (Record{"uart_Open(\"\")", "qel_WriteAO(7, 3, 0, 0, 0)", "uart_Close(7)",
                box + "\"Write AO error\", OK only)", "uart_Open(\"\")", second->call,
                "uart_Close(7)", "inner " + box + "\"" + second->errorText + "\", OK only)"}));
}

} // namespace
