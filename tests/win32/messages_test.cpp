// Message sequences for keys and clicks, and the order of the queue, as
// Win32 delivers them: posted and input messages come through the message
// loop, notifications are sent.
#include "message_recorder.h"
#include "test_case.h"
#include "test_dialogs.h"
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

constexpr int kEdit = test::kFirstEdit;

struct KeyCase : test::Case {
    std::u16string typed;
    std::vector<Expected> expected;
};
// Letters and digits have keys of their own (a capital with Shift held);
// other characters come as VK_PACKET. TranslateMessage makes the WM_CHAR,
// which comes before the key-up; the edit's EN_CHANGE is sent.
const KeyCase kKeyCases[] = {
    {"LowerCaseLetter",
     u"a",
     {{kEdit, WM_KEYDOWN, 'A', 0, kPosted | kWparam},
      {kEdit, WM_CHAR, 'a', 0, kPosted | kWparam},
      {kDialog, WM_COMMAND, MAKEWPARAM(kEdit, EN_UPDATE), 0, kSent | kWparam | kOptional},
      {kDialog, WM_COMMAND, MAKEWPARAM(kEdit, EN_CHANGE), 0, kSent | kWparam},
      {kEdit, WM_KEYUP, 'A', 0, kPosted | kWparam}}},
    {"CapitalWithShift",
     u"B",
     {{kEdit, WM_KEYDOWN, VK_SHIFT, 0, kPosted | kWparam},
      {kEdit, WM_KEYDOWN, 'B', 0, kPosted | kWparam},
      {kEdit, WM_CHAR, 'B', 0, kPosted | kWparam},
      {kDialog, WM_COMMAND, MAKEWPARAM(kEdit, EN_UPDATE), 0, kSent | kWparam | kOptional},
      {kDialog, WM_COMMAND, MAKEWPARAM(kEdit, EN_CHANGE), 0, kSent | kWparam},
      {kEdit, WM_KEYUP, 'B', 0, kPosted | kWparam},
      {kEdit, WM_KEYUP, VK_SHIFT, 0, kPosted | kWparam}}},
    {"Digit",
     u"7",
     {{kEdit, WM_KEYDOWN, '7', 0, kPosted | kWparam},
      {kEdit, WM_CHAR, '7', 0, kPosted | kWparam},
      {kDialog, WM_COMMAND, MAKEWPARAM(kEdit, EN_UPDATE), 0, kSent | kWparam | kOptional},
      {kDialog, WM_COMMAND, MAKEWPARAM(kEdit, EN_CHANGE), 0, kSent | kWparam},
      {kEdit, WM_KEYUP, '7', 0, kPosted | kWparam}}},
    {"CharacterWithoutKey",
     u"é",
     {{kEdit, WM_KEYDOWN, VK_PACKET, 0, kPosted | kWparam},
      {kEdit, WM_CHAR, 0xE9, 0, kPosted | kWparam},
      {kDialog, WM_COMMAND, MAKEWPARAM(kEdit, EN_UPDATE), 0, kSent | kWparam | kOptional},
      {kDialog, WM_COMMAND, MAKEWPARAM(kEdit, EN_CHANGE), 0, kSent | kWparam},
      {kEdit, WM_KEYUP, VK_PACKET, 0, kPosted | kWparam}}},
};

class KeySequence : public testing::TestWithParam<KeyCase> {};

TEST_P(KeySequence, ReachesTheFocusedEditAsWin32DeliversIt) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    dialog.PumpScript();
    std::vector<test::Logged> log;
    test::Steps({[&] {
                     dialog.Clear();
                     host::QueueText(GetParam().typed);
                 },
                 [&] { log = dialog.log; }});
    dialog.Run(test::SmallForm().Get());
    EXPECT_EQ(test::CompareSequence(log, GetParam().expected, test::kQueries | test::kPainting),
              "");
}

INSTANTIATE_TEST_SUITE_P(Keys, KeySequence, testing::ValuesIn(kKeyCases), test::CaseName);

// Modifier keys come as keys of their own around the key, as Win32 sends
// them, and GetKeyState tells which are down while the key is handled. With
// Alt the keys are system keys (context code, bit 29, set) and Alt's own
// release after another key is a plain WM_KEYUP. Alt and a letter that is
// no mnemonic is a system character: DefWindowProc asks for the system menu
// with it (SC_KEYMENU), which opens nothing here.
TEST(MessageSequence, ModifiersAroundTheKeyAndInGetKeyState) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    dialog.PumpScript();
    std::vector<test::Logged> log;
    std::vector<SHORT> ctrlStates;
    test::Steps({[&] {
                     dialog.Clear();
                     host::QueueModifiedKey(VK_LEFT, host::kCtrl | host::kShift);
                     host::QueueAltCharacter(u'a');
                 },
                 [&] {
                     log = dialog.log;
                     ctrlStates.push_back(GetKeyState(VK_CONTROL));
                 }});
    dialog.Run(test::SmallForm().Get());
    const LPARAM down = 0x00000001, up = LPARAM(0xC0000001u), alt = 0x20000000;
    const unsigned key = kPosted | kWparam | kLparam;
    EXPECT_EQ(
        test::CompareSequence(log,
                              {{kEdit, WM_KEYDOWN, VK_CONTROL, down, key},
                               {kEdit, WM_KEYDOWN, VK_SHIFT, down, key},
                               {kEdit, WM_KEYDOWN, VK_LEFT, down, key},
                               {kEdit, WM_KEYUP, VK_LEFT, up, key},
                               {kEdit, WM_KEYUP, VK_SHIFT, up, key},
                               {kEdit, WM_KEYUP, VK_CONTROL, up, key},
                               {kEdit, WM_SYSKEYDOWN, VK_MENU, down | alt, key},
                               {kEdit, WM_SYSKEYDOWN, 'A', down | alt, key},
                               {kEdit, WM_SYSCHAR, 'a', down | alt, key},
                               {kEdit, WM_SYSCOMMAND, SC_KEYMENU, 'a', kSent | kWparam | kLparam},
                               {kEdit, WM_SYSKEYUP, 'A', up | alt, key},
                               {kEdit, WM_KEYUP, VK_MENU, up, key}},
                              test::kQueries | test::kPainting | test::kMenuLoop),
        "");
    EXPECT_EQ(ctrlStates, std::vector<SHORT>{1}) << "up again, toggled once";
    EXPECT_EQ(GetKeyState(VK_SHIFT) & 0x8000, 0);
}

// Alt and a character is a mnemonic: the control marked with it takes it (a
// push button is clicked); without one nothing happens, and the field keeps
// its text.
TEST(Mnemonics, AltWithACharacterClicksItsButtonOrDoesNothing) {
    host::UseHeadlessScreen(80, 24);
    test::TemplateBuilder form(WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU, 0, 0, 0, 160, 60,
                               u"Mnemonics");
    form.Item(test::kEdit, kEdit, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 10, 6,
              60, 14)
        .Item(test::kButton, test::kApply, u"&Go", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 30, 50,
              14);
    test::RecordingDialog dialog;
    std::vector<int> clicks;
    test::TString text;
    dialog.onMessage = [&](HWND, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
        if (msg == WM_COMMAND && HIWORD(wParam) == BN_CLICKED)
            clicks.push_back(LOWORD(wParam));
        return FALSE;
    };
    test::Steps({[&] {
                     host::QueueText(u"12");
                     host::QueueAltCharacter(u'x');
                     host::QueueModifiedKey(VK_LEFT, host::kAlt);
                     host::QueueModifiedKey(VK_F4, host::kCtrl | host::kAlt);
                 },
                 [&] {
                     text = test::TextOf(dialog.Item(kEdit));
                     EXPECT_TRUE(clicks.empty());
                     host::QueueAltCharacter(u'G');
                 },
                 [&] { host::QueueKey(VK_ESCAPE); }});
    dialog.Run(form.Get());
    EXPECT_EQ(text, _T("12"));
    EXPECT_EQ(clicks, (std::vector<int>{test::kApply, IDCANCEL}));
}

// TranslateMessage reads a key's character from the keyboard state, so a
// key-down the program makes itself types what the key would: a small letter
// with Shift up, a digit.
TEST(MessageSequence, TranslateMessageTypesTheCharacterOfAKeyTheProgramMakes) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    test::TString text;
    test::Steps({[&] {
                     HWND edit = dialog.Item(kEdit);
                     const MSG q{edit, WM_KEYDOWN, 'Q', 0x00100001, 0, {0, 0}};
                     const MSG four{edit, WM_KEYDOWN, '4', 0x00050001, 0, {0, 0}};
                     TranslateMessage(&q);
                     TranslateMessage(&four);
                 },
                 [&] {
                     text = test::TextOf(dialog.Item(kEdit));
                     host::QueueKey(VK_ESCAPE);
                 }});
    dialog.Run(test::SmallForm().Get());
    EXPECT_EQ(text, _T("q4"));
}

TEST(MessageSequence, ClickOnAButtonFocusesItAndClicksOnRelease) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    dialog.PumpScript();
    std::vector<test::Logged> log;
    HWND button = nullptr;
    test::Steps({[&] {
                     button = dialog.Item(test::kApply);
                     dialog.Clear();
                     test::ClickOn(button, 2);
                 },
                 [&] { log = dialog.log; }});
    dialog.Run(test::SmallForm().Get());
    EXPECT_EQ(
        test::CompareSequence(
            log,
            {{test::kApply, WM_LBUTTONDOWN, MK_LBUTTON, 0, kPosted | kWparam},
             {kEdit, WM_KILLFOCUS, 0, 0, kSent},
             {kDialog, WM_COMMAND, MAKEWPARAM(kEdit, EN_KILLFOCUS), 0, kSent | kWparam | kOptional},
             {test::kApply, WM_SETFOCUS, 0, 0, kSent},
             // The button shows itself pressed and holds the mouse until the
             // release.
             {test::kApply, BM_SETSTATE, TRUE, 0, kSent | kWparam},
             {test::kApply, WM_LBUTTONUP, 0, 0, kPosted},
             {test::kApply, BM_SETSTATE, FALSE, 0, kSent | kWparam},
             {test::kApply, WM_CAPTURECHANGED, 0, 0, kSent | kLparam},
             {kDialog, WM_COMMAND, MAKEWPARAM(test::kApply, BN_CLICKED),
              reinterpret_cast<LPARAM>(button), kSent | kWparam | kLparam}},
            test::kQueries | test::kPainting | test::kFocusNotifications),
        "");
}

// BM_CLICK: the button receives a press and a release, and its parent the
// click.
TEST(MessageSequence, BmClickPressesAndReleasesTheButton) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    HWND button = nullptr;
    test::Steps({[&] {
        button = dialog.Item(test::kReset);
        dialog.Clear();
        SendMessageW(button, BM_CLICK, 0, 0);
        host::QueueKey(VK_ESCAPE);
    }});
    dialog.Run(test::SmallForm().Get());
    EXPECT_EQ(test::CompareSequence(dialog.log,
                                    {{test::kReset, BM_CLICK, 0, 0, kSent},
                                     {test::kReset, WM_LBUTTONDOWN, 0, 0, kSent},
                                     {test::kReset, WM_LBUTTONUP, 0, 0, kSent},
                                     {kDialog, WM_COMMAND, MAKEWPARAM(test::kReset, BN_CLICKED),
                                      reinterpret_cast<LPARAM>(button), kSent | kWparam | kLparam},
                                     {kDialog, WM_COMMAND, IDCANCEL, 0, kWparam}},
                                    test::kAroundTheSteps),
              "");
}

TEST(MessageQueue, PostedMessagesComeBeforeInputAndSentOnesAtOnce) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    dialog.PumpScript();
    std::vector<test::Logged> log;
    test::Steps({[&] {
                     dialog.Clear();
                     host::QueueText(u"a");
                     PostMessageW(dialog.hwnd, WM_USER + 1, 1, 0);
                     SendMessageW(dialog.hwnd, WM_USER + 2, 2, 0);
                 },
                 [&] { log = dialog.log; }});
    dialog.Run(test::SmallForm().Get());
    EXPECT_EQ(
        test::CompareSequence(
            log,
            {{kDialog, WM_USER + 2, 2, 0, kSent | kWparam},
             {kDialog, WM_USER + 1, 1, 0, kPosted | kWparam},
             {kEdit, WM_KEYDOWN, 'A', 0, kPosted | kWparam},
             {kEdit, WM_CHAR, 'a', 0, kPosted | kWparam},
             {kDialog, WM_COMMAND, MAKEWPARAM(kEdit, EN_UPDATE), 0, kSent | kWparam | kOptional},
             {kDialog, WM_COMMAND, MAKEWPARAM(kEdit, EN_CHANGE), 0, kSent | kWparam},
             {kEdit, WM_KEYUP, 'A', 0, kPosted | kWparam}},
            test::kQueries | test::kPainting),
        "");
}

TEST(MessageQueue, QuitEndsTheModalLoopAfterPostedMessagesAndIsPostedAgain) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    test::Steps({[&] {
        PostQuitMessage(3);
        PostMessageW(dialog.hwnd, WM_USER + 1, 0, 0);
        host::QueueText(u"never read");
    }});
    HWND hwnd = nullptr;
    dialog.onMessage = [&](HWND h, UINT msg, WPARAM, LPARAM) -> INT_PTR {
        hwnd = h;
        return msg == WM_USER + 1 ? TRUE : FALSE;
    };
    // No EndDialog was called: a dialog that WM_QUIT ends returns IDOK.
    EXPECT_EQ(dialog.Run(test::SmallForm().Get()), IDOK);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(
        test::CompareSequence(dialog.log, {{kDialog, WM_USER + 1, 0, 0, 0}}, test::kAroundTheSteps),
        "");
    MSG msg;
    EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(host::ScriptExhausted()); // the typed text was never taken
}

} // namespace
