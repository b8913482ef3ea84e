// The screen read back as rows of text: the dialogs as they are drawn, and a
// resize.
#include "message_recorder.h"
#include "test_dialogs.h"
#include "test_script.h"
#include "win32_host.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> SnapshotWhileRunning(LPCDLGTEMPLATEW dialogTemplate,
                                              const std::function<void()> &script) {
    test::RecordingDialog dialog;
    std::vector<std::string> rows;
    script();
    host::QueueCall([&] { rows = host::ScreenRows(); });
    dialog.Run(dialogTemplate);
    return rows;
}

TEST(Screen, MainDialogAsText) {
    host::UseHeadlessScreen(80, 24);
    auto rows = SnapshotWhileRunning(test::MainDialog(), [] { host::QueueText(u"12"); });
    const std::vector<std::string> expected = {
        " Trelvik                                             [OK] [×] ",
        "│                                                            │",
        "│ slot               12         ▼                            │",
        "│ Total Channel                                              │",
        "│ The channel                         [Read PowerOn ValueAO] │",
        "│  which is written                                          │",
        "│ AO Value(float)                    [Write PowerOn ValueAO] │",
        "│                                                            │",
        "│                                     [ Read Safe ValueAO ]  │",
        "│                                     [Write Safe ValueAO ]  │",
        "│                                                            │",
        "│                                                            │",
        "│                                                            │",
        "│ [  Write AO   ] [   Read AO   ]                            │",
        "│ [    Clear    ]                                            │",
        "│                                                            │",
        "│ WTDTimeout (0.1s)                                          │",
        "│ [ Config WDT  ] [Get WDT Config]                           │",
        "│                                                            │",
        "│ [  Reset WDT  ] [ Refresh WTD ]                            │",
        "│                                                            │",
        "│                                                            │",
        "└────────────────────────────────────────────────────────────┘",
    };
    ASSERT_EQ(rows.size(), 24u);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(rows[i].substr(0, expected[i].size()), expected[i]) << "row " << i;
}

} // namespace

namespace {

// What MFC's CenterWindow does with the desktop as the reference.
void CentreOnDesktop(HWND hwnd) {
    RECT desk, r;
    GetWindowRect(GetDesktopWindow(), &desk);
    GetWindowRect(hwnd, &r);
    int w = r.right - r.left, h = r.bottom - r.top;
    SetWindowPos(hwnd, nullptr, (desk.right - w) / 2, (desk.bottom - h) / 2, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER);
}

TEST(Screen, SmallFormAsText) {
    host::UseHeadlessScreen(50, 10);
    auto rows = SnapshotWhileRunning(test::SmallForm().Get(), [] {
        host::QueueText(u"Ann");
        host::QueueKey(VK_TAB);
        host::QueueKey(VK_TAB);
        host::QueueText(u"7");
    });
    const std::vector<std::string> expected = {
        " Form                            [OK] [×]         ",
        "│                                        │        ",
        "│ Name       Ann             7        ▼  │        ",
        "│                                        │        ",
        "│                                        │        ",
        "│ Side                                   │        ",
        "│ [   Apply   ] [  Reset   ]             │        ",
        "│                                        │        ",
        "└────────────────────────────────────────┘        ",
        "                                                  ",
    };
    EXPECT_EQ(rows, expected);
}

// Centred on the desktop, then the terminal shrinks: the dialog is moved back
// onto the screen and everything is drawn again; when the terminal grows the
// dialog stays where it is.
TEST(Screen, ResizeKeepsTheDialogOnTheScreenAndRedraws) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    dialog.onMessage = [](HWND h, UINT msg, WPARAM, LPARAM) -> INT_PTR {
        if (msg == WM_INITDIALOG)
            CentreOnDesktop(h);
        return FALSE;
    };
    host::CellRect centred{}, shrunk{}, grown{};
    std::vector<std::string> rows;
    int screenCols = 0;
    test::Steps({[&] {
                     centred = host::WindowCells(dialog.hwnd);
                     host::QueueResize(50, 20);
                 },
                 [&] {
                     shrunk = host::WindowCells(dialog.hwnd);
                     rows = host::ScreenRows();
                     screenCols = GetSystemMetrics(SM_CXSCREEN);
                     host::QueueResize(100, 30);
                 },
                 [&] {
                     grown = host::WindowCells(dialog.hwnd);
                     host::QueueKey(VK_ESCAPE);
                 }});
    dialog.Run(test::SmallForm().Get());
    EXPECT_EQ(centred.col, (80 - centred.cols) / 2);
    EXPECT_EQ(centred.row, (24 - centred.rows) / 2);
    EXPECT_EQ(shrunk.col, 50 - shrunk.cols);
    EXPECT_EQ(shrunk.row, centred.row);
    EXPECT_EQ(screenCols, 50);
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows[size_t(shrunk.row)].substr(size_t(shrunk.col), 5), " Form");
    EXPECT_EQ(grown.col, shrunk.col);
    EXPECT_EQ(grown.row, shrunk.row);
}

TEST(Screen, EachWindowKeepsItsBigAndSmallIcon) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    HICON one = reinterpret_cast<HICON>(0x100), two = reinterpret_cast<HICON>(0x200);
    LRESULT firstBig = -1, secondBig = -1, firstSmall = -1, big = 0, small = 0;
    test::Steps({[&] {
        HWND h = dialog.hwnd;
        firstBig = SendMessageW(h, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(one));
        firstSmall = SendMessageW(h, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(two));
        secondBig = SendMessageW(h, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(two));
        big = SendMessageW(h, WM_GETICON, ICON_BIG, 0);
        small = SendMessageW(h, WM_GETICON, ICON_SMALL, 0);
        host::QueueKey(VK_ESCAPE);
    }});
    dialog.Run(test::SmallForm().Get());
    EXPECT_EQ(firstBig, 0);
    EXPECT_EQ(firstSmall, 0);
    EXPECT_EQ(secondBig, reinterpret_cast<LRESULT>(one)); // the previous one
    EXPECT_EQ(big, reinterpret_cast<LRESULT>(two));
    EXPECT_EQ(small, reinterpret_cast<LRESULT>(two));
}

TEST(Screen, WindowLongsKeepUserDataAndTheDialogSlots) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    LONG_PTR user = 0, dlgUser = 0, style = 0;
    test::Steps({[&] {
        HWND h = dialog.hwnd;
        SetWindowLongPtrW(h, GWLP_USERDATA, 1234);
        SetWindowLongPtrW(h, DWLP_USER, 5678);
        user = GetWindowLongPtrW(h, GWLP_USERDATA);
        dlgUser = GetWindowLongPtrW(h, DWLP_USER);
        style = GetWindowLongPtrW(dialog.Item(test::kFirstEdit), GWL_STYLE);
        host::QueueKey(VK_ESCAPE);
    }});
    dialog.Run(test::SmallForm().Get());
    EXPECT_EQ(user, 1234);
    EXPECT_EQ(dlgUser, 5678);
    EXPECT_EQ(style & (WS_CHILD | WS_TABSTOP | ES_AUTOHSCROLL),
              WS_CHILD | WS_TABSTOP | ES_AUTOHSCROLL);
}

} // namespace
