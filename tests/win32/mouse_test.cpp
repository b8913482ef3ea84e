// Mouse clicks: an edit takes the focus and the caret at the clicked column,
// a label takes nothing, the combo box's drop button opens its empty list,
// and the caption's OK button and close box end the dialog.
#include "message_recorder.h"
#include "test_dialogs.h"
#include "test_script.h"

#include <gtest/gtest.h>

namespace {

using test::kDialog;
using test::kPosted;
using test::kSent;
using test::kWparam;

TEST(Click, OnAnEditFocusesItAndPutsTheCaretAtTheColumn) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    std::u16string text;
    test::Steps({[&] {
                     host::QueueText(u"hello");
                     test::ClickOn(dialog.Item(test::kSecondEdit));
                 },
                 [&] {
                     test::ClickOn(dialog.Item(test::kFirstEdit), 2);
                     host::QueueText(u"X");
                 },
                 [&] {
                     text = test::TextOf(dialog.Item(test::kFirstEdit));
                     host::QueueKey(VK_ESCAPE);
                 }});
    dialog.Run(test::SmallForm().Get());
    EXPECT_EQ(text, u"heXllo");
    EXPECT_EQ(test::CompareSequence(dialog.log,
                                    {{test::kFirstEdit, WM_SETFOCUS, 0, 0, kSent},
                                     {test::kSecondEdit, WM_SETFOCUS, 0, 0, kSent},
                                     {test::kFirstEdit, WM_SETFOCUS, 0, 0, kSent},
                                     {test::kDialog, WM_SETFOCUS, 0, 0, kSent}},
                                    test::kAroundTheSteps),
              "");
}

TEST(Click, PastTheEndOfTheTextPutsTheCaretAtTheEnd) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    std::u16string text;
    test::Steps({[&] {
                     host::QueueText(u"ab");
                     test::ClickOn(dialog.Item(test::kFirstEdit), 9);
                     host::QueueText(u"c");
                 },
                 [&] {
                     text = test::TextOf(dialog.Item(test::kFirstEdit));
                     host::QueueKey(VK_ESCAPE);
                 }});
    dialog.Run(test::SmallForm().Get());
    EXPECT_EQ(text, u"abc");
}

TEST(Click, OnALabelTakesNoFocus) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    HWND before = nullptr, after = nullptr;
    test::Steps({[&] {
                     before = GetFocus();
                     host::CellRect form = host::WindowCells(dialog.hwnd);
                     host::QueueClick(form.col + 2, form.row + 2); // "Name"
                 },
                 [&] {
                     after = GetFocus();
                     host::QueueKey(VK_ESCAPE);
                 }});
    dialog.Run(test::SmallForm().Get());
    EXPECT_EQ(after, before);
}

// The combo box's list is empty: open, it shows an empty box below the
// field. A click elsewhere only closes it.
TEST(Click, OnTheDropButtonOpensAnEmptyListThatAClickElsewhereCloses) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    bool dropped = true, closedByClick = false;
    std::string below;
    HWND focusAfter = nullptr, comboEdit = nullptr;
    test::Steps({[&] {
                     host::CellRect c = host::WindowCells(dialog.Item(test::kCombo));
                     host::QueueClick(c.col + c.cols - 1, c.row);
                 },
                 [&] {
                     dropped = SendMessageW(dialog.Item(test::kCombo), CB_GETDROPPEDSTATE, 0, 0);
                     host::CellRect c = host::WindowCells(dialog.Item(test::kCombo));
                     below = host::ScreenRows()[size_t(c.row + 1)].substr(0, 200);
                     comboEdit = GetFocus();
                     test::ClickOn(dialog.Item(test::kApply), 2);
                 },
                 [&] {
                     closedByClick =
                         !SendMessageW(dialog.Item(test::kCombo), CB_GETDROPPEDSTATE, 0, 0);
                     focusAfter = GetFocus();
                     host::QueueKey(VK_ESCAPE);
                 }});
    dialog.Run(test::SmallForm().Get());
    EXPECT_TRUE(dropped);
    EXPECT_NE(below.find("┌────────┐"), std::string::npos) << below;
    EXPECT_TRUE(closedByClick);
    EXPECT_EQ(focusAfter, comboEdit); // the closing click went no further
    int clicks = 0;
    for (const test::Logged &l : dialog.log)
        clicks += l.message == WM_COMMAND && l.wParam == MAKEWPARAM(test::kApply, BN_CLICKED);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(test::CompareSequence(
                  dialog.log,
                  {{kDialog, WM_COMMAND, MAKEWPARAM(test::kCombo, CBN_DROPDOWN), 0, kWparam},
                   {kDialog, WM_COMMAND, MAKEWPARAM(test::kCombo, CBN_CLOSEUP), 0, kWparam},
                   {kDialog, WM_COMMAND, IDCANCEL, 0, kWparam}},
                  test::kAroundTheSteps),
              "");
}

TEST(Click, F4OpensTheListAndEscapeClosesItWithoutEndingTheDialog) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    bool opened = false, closed = false, running = false;
    std::u16string text = u"unset";
    test::Steps({[&] {
                     host::QueueKey(VK_TAB);
                     host::QueueKey(VK_TAB);
                     host::QueueKey(VK_F4);
                 },
                 [&] {
                     opened = SendMessageW(dialog.Item(test::kCombo), CB_GETDROPPEDSTATE, 0, 0);
                     host::QueueKey(VK_ESCAPE);
                 },
                 [&] {
                     closed = !SendMessageW(dialog.Item(test::kCombo), CB_GETDROPPEDSTATE, 0, 0);
                     running = IsWindowVisible(dialog.hwnd);
                     text = test::TextOf(dialog.Item(test::kCombo));
                 }});
    dialog.Run(test::SmallForm().Get());
    EXPECT_TRUE(opened);
    EXPECT_TRUE(closed);
    EXPECT_TRUE(running);
    EXPECT_EQ(text, u""); // the Escape key is no text
}

TEST(Click, OnTheCaptionOkButtonSendsIdok) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    test::Steps({[&] {
        host::CellRect r = host::WindowCells(dialog.hwnd);
        host::QueueClick(r.col + r.cols - 7, r.row); // "[OK]" before "[×]"
    }});
    EXPECT_EQ(dialog.Run(test::SmallForm().Get()), IDOK);
    EXPECT_EQ(test::CompareSequence(dialog.log, {{kDialog, WM_COMMAND, IDOK, 0, kWparam}},
                                    test::kAroundTheSteps),
              "");
}

// The close box: WM_SYSCOMMAND SC_CLOSE, whose default handling sends
// WM_CLOSE, which the dialog's default procedure turns into a posted IDCANCEL.
TEST(Click, OnTheCloseBoxPostsIdcancel) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    dialog.PumpScript();
    test::Steps({[&] {
        host::CellRect r = host::WindowCells(dialog.hwnd);
        host::QueueClick(r.col + r.cols - 3, r.row);
    }});
    EXPECT_EQ(dialog.Run(test::SmallForm().Get()), IDCANCEL);
    EXPECT_EQ(test::CompareSequence(dialog.log,
                                    {{kDialog, WM_SYSCOMMAND, SC_CLOSE, 0, kWparam},
                                     {kDialog, WM_CLOSE, 0, 0, kSent},
                                     {kDialog, WM_COMMAND, IDCANCEL, 0, kPosted | kWparam}},
                                    test::kAroundTheSteps),
              "");
}

} // namespace
