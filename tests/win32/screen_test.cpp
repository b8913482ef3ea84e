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

// Centred on the desktop, as the program centres its dialog: after every
// resize it is centred again, even after a screen too small to hold it (20 x
// 5) that put it at the top left; everything is drawn again.
// A push button's mnemonic mark is not shown, as in a label; "&&" shows one
// "&".
TEST(Screen, AButtonShowsItsCaptionWithoutTheMnemonicMark) {
    host::UseHeadlessScreen(40, 8);
    test::TemplateBuilder form(WS_POPUP | WS_VISIBLE | WS_CAPTION, 0, 0, 0, 120, 40, u"Marks");
    form.Item(test::kButton, test::kApply, u"&Go", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 8, 8, 40, 14)
        .Item(test::kButton, test::kReset, u"A&&B", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 60, 8, 40,
              14);
    auto rows = SnapshotWhileRunning(form.Get(), [] {});
    std::string shown;
    for (const std::string &row : rows)
        shown += row + "\n";
    EXPECT_NE(shown.find("[   Go   ]"), std::string::npos) << shown;
    EXPECT_NE(shown.find("[  A&B   ]"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("&G"), std::string::npos) << shown;
}

TEST(Screen, ACentredDialogIsCentredAgainAfterEachResize) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    dialog.onMessage = [](HWND h, UINT msg, WPARAM, LPARAM) -> INT_PTR {
        if (msg == WM_INITDIALOG)
            CentreOnDesktop(h);
        return FALSE;
    };
    std::vector<host::CellRect> places;
    std::vector<std::string> rows;
    int screenCols = 0;
    auto note = [&] { places.push_back(host::WindowCells(dialog.hwnd)); };
    test::Steps({[&] {
                     note();
                     host::QueueResize(50, 20);
                 },
                 [&] {
                     note();
                     rows = host::ScreenRows();
                     screenCols = GetSystemMetrics(SM_CXSCREEN);
                     host::QueueResize(20, 5);
                 },
                 [&] {
                     note();
                     host::QueueResize(100, 30);
                 },
                 [&] {
                     note();
                     host::QueueKey(VK_ESCAPE);
                 }});
    dialog.Run(test::SmallForm().Get());
    ASSERT_EQ(places.size(), 4u);
    const int sizes[][2] = {{80, 24}, {50, 20}, {20, 5}, {100, 30}};
    for (size_t i = 0; i < places.size(); ++i) {
        EXPECT_EQ(places[i].col, std::max(0, (sizes[i][0] - places[i].cols) / 2)) << i;
        EXPECT_EQ(places[i].row, std::max(0, (sizes[i][1] - places[i].rows) / 2)) << i;
    }
    EXPECT_EQ(screenCols, 50);
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows[size_t(places[1].row)].substr(size_t(places[1].col), 5), " Form");
}

// Moved anywhere but the middle, a dialog keeps its place, moved back onto
// the screen only where it would stick out.
TEST(Screen, AMovedDialogKeepsItsPlaceOnTheScreen) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    host::CellRect moved{}, shrunk{}, grown{};
    test::Steps({[&] {
                     SetWindowPos(dialog.hwnd, nullptr, 30, 6, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
                     moved = host::WindowCells(dialog.hwnd);
                     host::QueueResize(50, 20);
                 },
                 [&] {
                     shrunk = host::WindowCells(dialog.hwnd);
                     host::QueueResize(100, 30);
                 },
                 [&] {
                     grown = host::WindowCells(dialog.hwnd);
                     host::QueueKey(VK_ESCAPE);
                 }});
    dialog.Run(test::SmallForm().Get());
    EXPECT_EQ(moved.col, 30);
    EXPECT_EQ(shrunk.col, 50 - shrunk.cols);
    EXPECT_EQ(shrunk.row, 6);
    EXPECT_EQ(grown.col, shrunk.col);
    EXPECT_EQ(grown.row, 6);
}

// Below the size the dialog needs, the screen shows one centred line with the
// size needed and the size there is, shortened where the screen is narrow,
// and nothing else; keys typed meanwhile reach no window out of sight.
// Large enough again, the dialog is back as it was.
TEST(Screen, TooSmallForTheDialogSaysSoOnOneCentredLine) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    host::CellRect form{};
    std::vector<std::string> narrow, narrower, wide, back;
    std::u16string typed;
    test::Steps({[&] {
                     form = host::WindowCells(dialog.hwnd);
                     host::QueueResize(20, 5);
                 },
                 [&] {
                     narrow = host::ScreenRows();
                     host::QueueText(u"x");
                     host::QueueKey(VK_RETURN);
                     host::QueueResize(19, 5);
                 },
                 [&] {
                     narrower = host::ScreenRows();
                     host::QueueResize(60, 8);
                 },
                 [&] {
                     wide = host::ScreenRows();
                     host::QueueResize(80, 24);
                 },
                 [&] {
                     back = host::ScreenRows();
                     typed = test::TextOf(dialog.Item(test::kFirstEdit));
                     host::QueueKey(VK_ESCAPE);
                 }});
    EXPECT_EQ(dialog.Run(test::SmallForm().Get()), IDCANCEL);
    const std::string cols = std::to_string(form.cols), rows = std::to_string(form.rows);
    auto screen = [](int width, int height, const std::string &line) {
        std::vector<std::string> out(size_t(height), std::string(size_t(width), ' '));
        out[size_t(height / 2)].replace(size_t(width - int(line.size())) / 2, line.size(), line);
        return out;
    };
    EXPECT_EQ(narrow, screen(20, 5, "Needs " + cols + "x" + rows + ", has 20x5"));
    EXPECT_EQ(narrower, screen(19, 5, "Needs " + cols + "x" + rows + " (19x5)"));
    EXPECT_EQ(wide, screen(60, 8,
                           "The dialog needs " + cols + " x " + rows +
                               " cells; the terminal has 60 x 8."));
    EXPECT_EQ(typed, u"");
    ASSERT_EQ(back.size(), 24u);
    EXPECT_EQ(back[size_t(form.row)].substr(size_t(form.col), 5), " Form");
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
