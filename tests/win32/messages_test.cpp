// Message sequences for keys and clicks, and the order of the queue, as
// Win32 delivers them: posted and input messages come through the message
// loop, notifications are sent.
#include "message_recorder.h"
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

struct KeyCase {
    const char *name;
    std::u16string typed;
    std::vector<Expected> expected;
};
void PrintTo(const KeyCase &c, std::ostream *os) {
    *os << c.name;
}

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
      {kEdit, WM_KEYUP, 'B', 0, kPosted | kWparam},
      {kEdit, WM_KEYUP, VK_SHIFT, 0, kPosted | kWparam}}},
    {"Digit",
     u"7",
     {{kEdit, WM_KEYDOWN, '7', 0, kPosted | kWparam},
      {kEdit, WM_CHAR, '7', 0, kPosted | kWparam},
      {kEdit, WM_KEYUP, '7', 0, kPosted | kWparam}}},
    {"CharacterWithoutKey",
     u"é",
     {{kEdit, WM_KEYDOWN, VK_PACKET, 0, kPosted | kWparam},
      {kEdit, WM_CHAR, 0xE9, 0, kPosted | kWparam},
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
    EXPECT_EQ(test::CompareSequence(log, GetParam().expected), "");
}

INSTANTIATE_TEST_SUITE_P(Keys, KeySequence, testing::ValuesIn(kKeyCases),
                         [](const auto &info) { return std::string(info.param.name); });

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
    EXPECT_EQ(test::CompareSequence(
                  log, {{test::kApply, WM_LBUTTONDOWN, MK_LBUTTON, 0, kPosted | kWparam},
                        {kEdit, WM_KILLFOCUS, 0, 0, kSent},
                        {kDialog, WM_COMMAND, MAKEWPARAM(kEdit, EN_KILLFOCUS), 0,
                         kSent | kWparam | kOptional},
                        {test::kApply, WM_SETFOCUS, 0, 0, kSent},
                        {test::kApply, WM_LBUTTONUP, 0, 0, kPosted},
                        {kDialog, WM_COMMAND, MAKEWPARAM(test::kApply, BN_CLICKED),
                         reinterpret_cast<LPARAM>(button), kSent | kWparam | kLparam}}),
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
                                     {kDialog, WM_COMMAND, IDCANCEL, 0, kWparam}}),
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
    EXPECT_EQ(test::CompareSequence(log, {{kDialog, WM_USER + 2, 2, 0, kSent | kWparam},
                                          {kDialog, WM_USER + 1, 1, 0, kPosted | kWparam},
                                          {kEdit, WM_KEYDOWN, 'A', 0, kPosted | kWparam}}),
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
    EXPECT_EQ(dialog.Run(test::SmallForm().Get()), 0);
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(test::CompareSequence(dialog.log, {{kDialog, WM_USER + 1, 0, 0, 0}}), "");
    MSG msg;
    EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, UINT(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
    EXPECT_FALSE(host::ScriptExhausted()); // the typed text was never taken
}

} // namespace
