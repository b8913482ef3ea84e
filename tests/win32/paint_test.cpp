// Painting as Win32 paints: what a key press and a click repaint, as message
// sequences; the update region calls; and a window below another never
// drawing over it.
#include "message_recorder.h"
#include "test_dialogs.h"
#include "test_script.h"

#include <gtest/gtest.h>

namespace {

using test::kDialog;
using test::kLparam;
using test::kOptional;
using test::kPosted;
using test::kSent;
using test::kWparam;

constexpr int kEdit = test::kFirstEdit;

// Runs the small form, clears the log once it is drawn, runs `act` and
// returns what was logged until the form was drawn again.
std::vector<test::Logged> LogOf(test::RecordingDialog &dialog, std::function<void()> act) {
    dialog.PumpScript();
    std::vector<test::Logged> log;
    test::Steps({[&dialog, act] {
                     dialog.Clear();
                     act();
                 },
                 [&] { log = dialog.log; }});
    dialog.Run(test::SmallForm().Get());
    return log;
}

// The edit changes and is the only window painted: WM_PAINT comes once the
// queue is empty, BeginPaint has the edit erase, and the edit asks its parent
// for its colours.
TEST(PaintSequence, AKeyPressRepaintsOnlyTheEdit) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    HWND edit = nullptr;
    auto log = LogOf(dialog, [&] {
        edit = dialog.Item(kEdit);
        host::QueueText(u"a");
    });
    EXPECT_EQ(
        test::CompareSequence(
            log,
            {{kEdit, WM_KEYDOWN, 'A', 0, kPosted | kWparam},
             {kEdit, WM_CHAR, 'a', 0, kPosted | kWparam},
             {kDialog, WM_COMMAND, MAKEWPARAM(kEdit, EN_UPDATE), 0, kSent | kWparam | kOptional},
             {kDialog, WM_COMMAND, MAKEWPARAM(kEdit, EN_CHANGE), 0, kSent | kWparam},
             {kEdit, WM_KEYUP, 'A', 0, kPosted | kWparam},
             {kEdit, WM_PAINT, 0, 0, kPosted},
             {kEdit, WM_ERASEBKGND, 0, 0, kSent | kOptional},
             {kDialog, WM_CTLCOLOREDIT, 0, LPARAM(edit), kSent | kLparam}},
            test::kQueries),
        "");
}

// A click on a button moves the focus to it: the edit that lost it and the
// button, pressed and released, are painted, each once, parents' children in
// their order.
TEST(PaintSequence, AClickRepaintsTheEditThatLostTheFocusAndTheButton) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    HWND button = nullptr, edit = nullptr;
    auto log = LogOf(dialog, [&] {
        button = dialog.Item(test::kApply);
        edit = dialog.Item(kEdit);
        test::ClickOn(button, 2);
    });
    EXPECT_EQ(
        test::CompareSequence(log,
                              {{test::kApply, WM_LBUTTONDOWN, MK_LBUTTON, 0, kPosted | kWparam},
                               {kEdit, WM_KILLFOCUS, 0, 0, kSent},
                               {test::kApply, WM_SETFOCUS, 0, 0, kSent},
                               {test::kApply, BM_SETSTATE, TRUE, 0, kSent | kWparam},
                               {test::kApply, WM_LBUTTONUP, 0, 0, kPosted},
                               {test::kApply, BM_SETSTATE, FALSE, 0, kSent | kWparam},
                               {test::kApply, WM_CAPTURECHANGED, 0, 0, kSent | kLparam},
                               {kDialog, WM_COMMAND, MAKEWPARAM(test::kApply, BN_CLICKED),
                                LPARAM(button), kSent | kWparam | kLparam},
                               {kEdit, WM_PAINT, 0, 0, kPosted},
                               {kEdit, WM_ERASEBKGND, 0, 0, kSent | kOptional},
                               {kDialog, WM_CTLCOLOREDIT, 0, LPARAM(edit), kSent | kLparam},
                               {test::kApply, WM_PAINT, 0, 0, kPosted},
                               {test::kApply, WM_ERASEBKGND, 0, 0, kSent | kOptional},
                               {kDialog, WM_CTLCOLORBTN, 0, LPARAM(button), kSent | kLparam}},
                              test::kQueries | test::kFocusNotifications),
        "");
}

// A window invalidated while a later one paints comes next, before the
// windows after that one: painting keeps parents' children in their order.
TEST(PaintSequence, AnEarlierWindowInvalidatedWhileALaterOnePaintsComesNext) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    HWND apply = nullptr;
    bool invalidated = false;
    dialog.onMessage = [&](HWND, UINT msg, WPARAM, LPARAM lParam) -> INT_PTR {
        if (msg == WM_CTLCOLORBTN && HWND(lParam) == apply && !invalidated) {
            invalidated = true;
            InvalidateRect(dialog.Item(kEdit), nullptr, TRUE);
        }
        return 0;
    };
    auto log = LogOf(dialog, [&] {
        apply = dialog.Item(test::kApply);
        InvalidateRect(apply, nullptr, TRUE);
        InvalidateRect(dialog.Item(test::kReset), nullptr, TRUE);
    });
    EXPECT_EQ(test::CompareSequence(log,
                                    {{test::kApply, WM_PAINT, 0, 0, kPosted},
                                     {kEdit, WM_PAINT, 0, 0, kPosted},
                                     {test::kReset, WM_PAINT, 0, 0, kPosted}},
                                    test::kPainting),
              "");
}

// InvalidateRect adds to the update region, GetUpdateRect reports it,
// ValidateRect empties it, and UpdateWindow sends WM_PAINT at once only while
// there is something to paint.
TEST(UpdateRegion, InvalidateValidateAndUpdateWindow) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    RECT before{}, after{}, validated{};
    BOOL hadUpdate = FALSE, hasUpdate = TRUE;
    size_t paintsAfterUpdate = 0, paintsAfterSecondUpdate = 0;
    test::Steps({[&] {
        HWND edit = dialog.Item(kEdit);
        hadUpdate = GetUpdateRect(edit, &before, FALSE);
        RECT part{1, 0, 3, 1}, more{5, 0, 6, 1};
        InvalidateRect(edit, &part, FALSE);
        InvalidateRect(edit, &more, FALSE);
        GetUpdateRect(edit, &after, FALSE);
        ValidateRect(edit, nullptr);
        hasUpdate = GetUpdateRect(edit, &validated, FALSE);
        InvalidateRect(edit, nullptr, TRUE);
        dialog.Clear();
        UpdateWindow(edit);
        paintsAfterUpdate = dialog.log.size();
        UpdateWindow(edit);
        paintsAfterSecondUpdate = dialog.log.size();
        EXPECT_EQ(test::CompareSequence(
                      dialog.log, {{kEdit, WM_PAINT, 0, 0, kSent},
                                   {kEdit, WM_ERASEBKGND, 0, 0, kSent},
                                   {kDialog, WM_CTLCOLOREDIT, 0, LPARAM(edit), kSent | kLparam}}),
                  "");
    }});
    dialog.Run(test::SmallForm().Get());
    EXPECT_FALSE(hadUpdate); // the form was drawn before the step
    EXPECT_EQ(after.left, 1);
    EXPECT_EQ(after.right, 6);
    EXPECT_EQ(after.bottom, 1);
    EXPECT_FALSE(hasUpdate);
    EXPECT_EQ(validated.right - validated.left, 0);
    EXPECT_GT(paintsAfterUpdate, 0u);
    EXPECT_EQ(paintsAfterSecondUpdate, paintsAfterUpdate);
}

// A window paints only its own cells not covered by the windows above it: the
// dialog's field changed under a message box leaves the box as it is, and is
// shown when the box has gone.
TEST(Covered, AFieldChangedUnderAMessageBoxDrawsNothingOverIt) {
    host::UseHeadlessScreen(44, 12); // room for the form, 42 cells wide
    test::RecordingDialog dialog;
    host::CellRect box{};
    std::vector<std::u32string> withBox, boxAfterChange;
    std::string afterBox;
    auto boxCells = [&] {
        std::vector<std::u32string> cells;
        auto rows = host::ScreenRows();
        for (int r = box.row; r < box.row + box.rows; ++r)
            cells.push_back(test::Cells(rows[size_t(r)]).substr(size_t(box.col), size_t(box.cols)));
        return cells;
    };
    dialog.onMessage = [&](HWND h, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
        if (msg != WM_COMMAND || LOWORD(wParam) != test::kApply)
            return FALSE;
        test::Steps({[&] {
                         box = host::WindowCells(GetParent(GetFocus()));
                         withBox = boxCells();
                     },
                     [&] {
                         SetDlgItemTextW(h, test::kFirstEdit, u"XXXXXXXXXXXXXXXXXXXX");
                         SetDlgItemTextW(h, test::kSecondEdit, u"YYYYYYYYYYYYYYYYYYYY");
                     },
                     [&] { boxAfterChange = boxCells(); }, [] { host::QueueKey(VK_RETURN); },
                     [&] { afterBox = host::ScreenText(); }, [] { host::QueueKey(VK_ESCAPE); }});
        MessageBoxW(h, u"Something went wrong with it", u"Box", MB_OK);
        return TRUE;
    };
    test::Steps({[&] { SendMessageW(dialog.Item(test::kApply), BM_CLICK, 0, 0); }});
    dialog.Run(test::SmallForm().Get());
    ASSERT_FALSE(withBox.empty());
    EXPECT_EQ(boxAfterChange, withBox);
    EXPECT_NE(afterBox.find("YYYY"), std::string::npos);
    EXPECT_EQ(afterBox.find("Something"), std::string::npos);
}

// A label's cells are decided when the dialog is laid out: a longer text set
// later runs on only into cells no other control draws, up to the field
// beside it, and the field keeps its own.
TEST(DrawnExtent, ALabelGivenALongerTextStopsAtTheFieldBesideIt) {
    host::UseHeadlessScreen(50, 10);
    test::RecordingDialog dialog;
    std::string row;
    test::Steps({[&] {
                     SetDlgItemTextW(dialog.hwnd, test::kFirstEdit, u"Ann");
                     SetDlgItemTextW(dialog.hwnd, test::kNoId, u"Name of the operator");
                 },
                 [&] { row = host::ScreenRows()[2]; }});
    dialog.Run(test::SmallForm().Get());
    EXPECT_EQ(row, "│ Name of theAnn                      ▼  │        ");
}

} // namespace
