// The dialog manager: a dialog's start and end, the tab order, and what
// Enter, Escape and Space do.
#include "message_recorder.h"
#include "test_case.h"
#include "test_dialogs.h"
#include "template_builder.h"
#include "test_script.h"

#include <gtest/gtest.h>

namespace {

using test::Expected;
using test::kDialog;
using test::kLparam;
using test::kOptional;
using test::kPosted;
using test::kSent;
using test::kWparam;

// The dialog's own control that has the focus (the combo box for its edit
// part), by id; 0 for none.
int FocusedControl(HWND dialog) {
    HWND focus = GetFocus();
    if (focus && GetParent(focus) != dialog)
        focus = GetParent(focus);
    return focus ? GetDlgCtrlID(focus) : 0;
}

// The identifiers of the WM_COMMAND clicks (BN_CLICKED, IDOK, IDCANCEL) the
// dialog received.
std::vector<int> Clicks(const std::vector<test::Logged> &log) {
    std::vector<int> ids;
    for (const test::Logged &l : log)
        if (l.who == kDialog && l.message == WM_COMMAND && HIWORD(l.wParam) == BN_CLICKED)
            ids.push_back(LOWORD(l.wParam));
    return ids;
}

struct Key {
    UINT vk;
    bool shift = false;
};

void Press(const std::vector<Key> &keys) {
    for (const Key &k : keys)
        host::QueueKey(k.vk, k.shift);
}

// A template naming a class that no one registered (0x0086 is none of the
// predefined ordinals): the control cannot be created, and neither can the
// dialog, whose procedure never hears of it.
TEST(DialogStart, AControlOfAClassNoOneRegisteredFailsTheDialog) {
    host::UseHeadlessScreen(80, 24);
    test::TemplateBuilder t(DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 100, 40,
                            u"Form");
    t.Item(test::kButton, 101, u"Apply", BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 7, 7, 50, 14)
        .Item(0x0086, 102, u"", WS_VISIBLE, 7, 24, 50, 14);
    test::RecordingDialog dialog;
    EXPECT_EQ(dialog.Run(t.Get()), -1);
    for (const test::Logged &l : dialog.log)
        EXPECT_NE(l.message, WM_INITDIALOG);
}

TEST(DialogStart, InitDialogThenFocusOnTheFirstTabStop) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    HWND first = nullptr, focus = nullptr;
    WPARAM initFocus = 0;
    dialog.onMessage = [&](HWND, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
        if (msg == WM_INITDIALOG)
            initFocus = wParam;
        return FALSE;
    };
    test::Steps({[&] {
        first = dialog.Item(test::kFirstEdit);
        focus = GetFocus();
        host::QueueKey(VK_ESCAPE);
    }});
    dialog.Run(test::SmallForm().Get(), 42);
    EXPECT_EQ(focus, first);
    EXPECT_EQ(initFocus, reinterpret_cast<WPARAM>(first));
    EXPECT_EQ(
        test::CompareSequence(dialog.log,
                              {{kDialog, WM_SETFONT, 0, 0, kSent},
                               {kDialog, WM_INITDIALOG, 0, 42, kSent | kLparam},
                               // The first focus selects up to INT_MAX, as user32 does.
                               {test::kFirstEdit, EM_SETSEL, 0, 0x7FFFFFFF, kWparam | kLparam},
                               {test::kFirstEdit, WM_SETFOCUS, 0, 0, kSent},
                               // EndDialog takes the focus from the control first.
                               {kDialog, WM_SETFOCUS, 0, 0, kSent}},
                              test::kAroundTheSteps),
        "");
}

TEST(DialogEnd, EndDialogReturnsTheResultAndDestroysTheDialogAndItsControls) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    dialog.controlIds = {test::kFirstEdit};
    HWND edit = nullptr;
    test::Steps({[&] {
        edit = dialog.Item(test::kFirstEdit);
        host::QueueKey(VK_ESCAPE);
    }});
    EXPECT_EQ(dialog.Run(test::SmallForm().Get()), IDCANCEL);
    EXPECT_FALSE(IsWindow(dialog.hwnd));
    EXPECT_FALSE(IsWindow(edit));
    EXPECT_EQ(test::CompareSequence(dialog.log,
                                    {{kDialog, WM_COMMAND, IDCANCEL, 0, kSent | kWparam},
                                     {kDialog, WM_DESTROY, 0, 0, kSent},
                                     {test::kFirstEdit, WM_DESTROY, 0, 0, kSent},
                                     {test::kFirstEdit, WM_NCDESTROY, 0, 0, kSent},
                                     {kDialog, WM_NCDESTROY, 0, 0, kSent}},
                                    test::kAroundTheSteps),
              "");
}

struct FocusCase : test::Case {
    std::vector<Key> keys;
    int focused;
};
// Tab and Shift+Tab go through the WS_TABSTOP controls in template order,
// wrapping; the labels take no focus.
const FocusCase kFocusCases[] = {
    {"TabGoesToTheNextField", {{VK_TAB}}, test::kSecondEdit},
    {"TabReachesTheCombo", {{VK_TAB}, {VK_TAB}}, test::kCombo},
    {"TabReachesTheButtons", {{VK_TAB}, {VK_TAB}, {VK_TAB}}, test::kApply},
    {"TabWrapsToTheFirst", {{VK_TAB}, {VK_TAB}, {VK_TAB}, {VK_TAB}, {VK_TAB}}, test::kFirstEdit},
    {"ShiftTabWrapsToTheLast", {{VK_TAB, true}}, test::kReset},
    {"ShiftTabGoesBack", {{VK_TAB}, {VK_TAB}, {VK_TAB, true}}, test::kSecondEdit},
};

class FocusOrder : public testing::TestWithParam<FocusCase> {};

TEST_P(FocusOrder, FollowsTheTemplate) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    int focused = -1;
    test::Steps({[&] { Press(GetParam().keys); },
                 [&] {
                     focused = FocusedControl(dialog.hwnd);
                     host::QueueKey(VK_ESCAPE);
                 }});
    dialog.Run(test::SmallForm().Get());
    EXPECT_EQ(focused, GetParam().focused);
}

INSTANTIATE_TEST_SUITE_P(Keys, FocusOrder, testing::ValuesIn(kFocusCases), test::CaseName);

TEST(FocusOrder, TabIsTheDialogManagersKeyAndNeverReachesTheEditAsText) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    dialog.PumpScript();
    std::vector<test::Logged> log;
    test::Steps({[&] {
                     dialog.Clear();
                     host::QueueKey(VK_TAB);
                 },
                 [&] { log = dialog.log; }});
    dialog.Run(test::SmallForm().Get());
    const int first = test::kFirstEdit, second = test::kSecondEdit;
    // The dialog manager takes the key-down: the edit sees only WM_GETDLGCODE.
    EXPECT_EQ(test::CompareSequence(log,
                                    {{kDialog, WM_NEXTDLGCTL, 0, 0, kSent | kWparam},
                                     {second, EM_SETSEL, 0, -1, kSent | kWparam | kLparam},
                                     {first, WM_KILLFOCUS, 0, 0, kSent},
                                     {second, WM_SETFOCUS, 0, 0, kSent},
                                     {second, WM_KEYUP, VK_TAB, 0, kPosted | kWparam}},
                                    test::kQueries | test::kPainting | test::kFocusNotifications),
              "");
    for (const test::Logged &l : log) {
        EXPECT_NE(l.message, UINT(WM_KEYDOWN));
        EXPECT_NE(l.message, UINT(WM_CHAR));
    }
}

// A Tab into an edit selects its text (DLGC_HASSETSEL), so typing replaces
// it; the combo box has no DLGC_HASSETSEL and selects nothing on its focus,
// so typing there adds to its text.
TEST(FocusOrder, TabSelectsAnEditsTextButNotTheCombos) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    test::TString edit, combo;
    test::Steps({[&] {
                     host::QueueText(u"abc");
                     Press({{VK_TAB}, {VK_TAB, true}});
                     host::QueueText(u"x");
                     Press({{VK_TAB}, {VK_TAB}});
                     host::QueueText(u"12");
                     Press({{VK_TAB}, {VK_TAB, true}});
                     host::QueueText(u"3");
                 },
                 [&] {
                     edit = test::TextOf(dialog.Item(test::kFirstEdit));
                     combo = test::TextOf(dialog.Item(test::kCombo));
                     host::QueueKey(VK_ESCAPE);
                 }});
    dialog.Run(test::SmallForm().Get());
    EXPECT_EQ(edit, _T("x"));
    EXPECT_EQ(combo, _T("123"));
}

struct CommandCase : test::Case {
    std::vector<Key> keys;
    std::u16string typed; // after the keys
    std::vector<int> clicks;
    INT_PTR result;    // IDOK too when the dialog is still running as the script ends
    LPCTSTR firstEdit; // what the first field holds then
};
// Enter sends IDOK unless the focused push button takes it as a click (no
// button is a default one); Escape sends IDCANCEL; Space clicks the focused
// button; a single-line edit or a combo never claims Enter.
const CommandCase kCommandCases[] = {
    {"EnterInAnEditSendsIdok", {{VK_RETURN}}, u"", {IDOK}, IDOK, _T("")},
    {"EnterInTheComboSendsIdok", {{VK_TAB}, {VK_TAB}, {VK_RETURN}}, u"", {IDOK}, IDOK, _T("")},
    {"EnterOnAFocusedButtonClicksIt",
     {{VK_TAB, true}, {VK_RETURN}},
     u"",
     {test::kReset},
     IDOK,
     _T("")},
    {"SpaceOnAFocusedButtonClicksIt", {{VK_TAB, true}}, u" ", {test::kReset}, IDOK, _T("")},
    {"SpaceInAnEditIsText", {}, u" ", {}, IDOK, _T(" ")},
    {"EscapeSendsIdcancel", {{VK_ESCAPE}}, u"", {IDCANCEL}, IDCANCEL, _T("")},
};

class DialogKeys : public testing::TestWithParam<CommandCase> {};

TEST_P(DialogKeys, SendTheirCommands) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    test::TString firstEdit;
    bool stillRunning = false;
    test::Steps({[&] {
                     Press(GetParam().keys);
                     host::QueueText(GetParam().typed);
                 },
                 [&] {
                     stillRunning = IsWindow(dialog.hwnd);
                     firstEdit = test::TextOf(dialog.Item(test::kFirstEdit));
                 }});
    EXPECT_EQ(dialog.Run(test::SmallForm().Get()), GetParam().result);
    EXPECT_EQ(Clicks(dialog.log), GetParam().clicks);
    if (GetParam().result == 0) {
        ASSERT_TRUE(stillRunning);
        EXPECT_EQ(firstEdit, GetParam().firstEdit);
    }
}

INSTANTIATE_TEST_SUITE_P(Keys, DialogKeys, testing::ValuesIn(kCommandCases), test::CaseName);

TEST(DialogKeys, EnterClicksTheDefaultButtonSetWithDmSetdefid) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    dialog.onMessage = [](HWND h, UINT msg, WPARAM, LPARAM) -> INT_PTR {
        if (msg == WM_INITDIALOG)
            SendMessageW(h, DM_SETDEFID, test::kApply, 0);
        return FALSE;
    };
    HWND apply = nullptr;
    test::Steps({[&] {
        apply = dialog.Item(test::kApply);
        host::QueueKey(VK_RETURN);
    }});
    dialog.Run(test::SmallForm().Get());
    EXPECT_EQ(test::CompareSequence(dialog.log,
                                    {{kDialog, WM_COMMAND, MAKEWPARAM(test::kApply, BN_CLICKED),
                                      reinterpret_cast<LPARAM>(apply), kWparam | kLparam}},
                                    test::kAroundTheSteps),
              "");
}

// A disabled default button is not clicked by Enter, and Enter then sends
// nothing else either: not IDOK, which would end the dialog in its place.
TEST(DialogKeys, EnterLeavesADisabledDefaultButtonAlone) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    dialog.onMessage = [](HWND h, UINT msg, WPARAM, LPARAM) -> INT_PTR {
        if (msg == WM_INITDIALOG) {
            SendMessageW(h, DM_SETDEFID, test::kApply, 0);
            HWND apply = GetDlgItem(h, test::kApply);
            SetWindowLongPtrW(apply, GWL_STYLE, GetWindowLongPtrW(apply, GWL_STYLE) | WS_DISABLED);
        }
        return FALSE;
    };
    bool running = false;
    test::Steps(
        {[&] { host::QueueKey(VK_RETURN); }, [&] { running = IsWindowVisible(dialog.hwnd); }});
    // Ended by the script's WM_QUIT, without EndDialog: the default
    // identifier, which user32 keeps where the result goes.
    EXPECT_EQ(dialog.Run(test::SmallForm().Get()), test::kApply);
    EXPECT_TRUE(running);
    EXPECT_EQ(Clicks(dialog.log), std::vector<int>{});
    EXPECT_TRUE(host::ScriptExhausted());
}

TEST(DialogKeys, AProcedureThatLeavesIdokUnhandledKeepsTheDialogRunning) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    dialog.endOnOkCancel = false;
    bool visible = false;
    test::Steps(
        {[&] { host::QueueKey(VK_RETURN); }, [&] { visible = IsWindowVisible(dialog.hwnd); }});
    EXPECT_EQ(dialog.Run(test::SmallForm().Get()), IDOK);
    EXPECT_EQ(Clicks(dialog.log), std::vector<int>{IDOK});
    EXPECT_TRUE(visible);
    EXPECT_TRUE(host::ScriptExhausted());
}

} // namespace
