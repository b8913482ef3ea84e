// The edit control and the combo box's edit part: editing keys, scrolling
// with the whole text kept, surrogate pairs, control characters drawn as
// pictures, a long paste, the combo's width limit and the text calls.
#include "message_recorder.h"
#include "test_case.h"
#include "test_dialogs.h"
#include "test_script.h"

#include <gtest/gtest.h>

namespace {

struct Key {
    UINT vk;
    bool shift = false;
    unsigned modifiers = 0; // host::kCtrl and the like, with `shift`
};

struct Typing {
    std::u16string before;
    std::vector<Key> keys;
    std::u16string after;
};

struct EditResult {
    std::u16string text;
    DWORD selStart = 0, selEnd = 0;
    std::u32string cells;
    std::vector<UINT> keysReceived; // the edit's WM_KEYDOWNs, modifier keys left out
};

bool IsModifier(UINT vk) {
    return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU;
}

// Types into the first edit of the small form and reads it back.
EditResult TypeIntoForm(const Typing &t, int id = test::kFirstEdit) {
    test::RecordingDialog dialog;
    EditResult r;
    const int who = id == test::kCombo ? test::ComboEdit(id) : id;
    size_t beforeKeys = 0;
    test::Steps({[&] {
                     if (id == test::kCombo) {
                         host::QueueKey(VK_TAB);
                         host::QueueKey(VK_TAB);
                     }
                     host::QueueText(t.before);
                 },
                 [&] {
                     beforeKeys = dialog.log.size();
                     for (const Key &k : t.keys)
                         host::QueueModifiedKey(k.vk, k.modifiers |
                                                          (k.shift ? unsigned(host::kShift) : 0u));
                 },
                 [&] {
                     for (size_t i = beforeKeys; i < dialog.log.size(); ++i) {
                         const test::Logged &l = dialog.log[i];
                         if (l.who == who && l.message == WM_KEYDOWN && !IsModifier(UINT(l.wParam)))
                             r.keysReceived.push_back(UINT(l.wParam));
                     }
                     host::QueueText(t.after);
                 },
                 [&] {
                     HWND edit = dialog.Item(id);
                     r.text = test::TextOf(edit);
                     SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&r.selStart),
                                  reinterpret_cast<LPARAM>(&r.selEnd));
                     r.cells = test::CellsOf(edit);
                     host::QueueKey(VK_ESCAPE);
                 }});
    dialog.Run(test::SmallForm().Get());
    return r;
}

struct KeyCase : test::Case {
    Typing typing;
    std::u16string text;
    DWORD caret;
};
const KeyCase kKeyCases[] = {
    {"TypingAppends", {u"abc", {}, u""}, u"abc", 3},
    {"HomeThenType", {u"abc", {{VK_HOME}}, u"X"}, u"Xabc", 1},
    {"BackspaceBeforeTheCaret", {u"abc", {{VK_LEFT}, {VK_BACK}}, u""}, u"ac", 1},
    {"DeleteAfterTheCaret", {u"abc", {{VK_HOME}, {VK_DELETE}}, u""}, u"bc", 0},
    {"EndAfterLeft", {u"abc", {{VK_LEFT}, {VK_LEFT}, {VK_END}}, u"d"}, u"abcd", 4},
    {"RightStopsAtTheEnd", {u"ab", {{VK_RIGHT}, {VK_RIGHT}}, u"c"}, u"abc", 3},
    // The keys reach the field and change nothing; typing goes on from there.
    {"BackspaceInAnEmptyField", {u"", {{VK_BACK}, {VK_DELETE}}, u"x"}, u"x", 1},
    {"ShiftHomeSelectsAndTypingReplaces", {u"abcd", {{VK_LEFT}, {VK_HOME, true}}, u"x"}, u"xd", 1},
    // A pair is one character: Left, Backspace and Delete step over both halves.
    {"LeftStepsOverAPair", {u"a\U0001F600b", {{VK_LEFT}, {VK_LEFT}}, u"X"}, u"aX\U0001F600b", 2},
    {"BackspaceRemovesAPair", {u"a\U0001F600", {{VK_BACK}}, u""}, u"a", 1},
    {"DeleteRemovesAPair", {u"a\U0001F600b", {{VK_HOME}, {VK_RIGHT}, {VK_DELETE}}, u""}, u"ab", 1},
    // Ctrl+Left and Ctrl+Right go by words, parted by blanks.
    {"CtrlLeftToTheWordStart", {u"one two", {{VK_LEFT, false, host::kCtrl}}, u"X"}, u"one Xtwo", 5},
    {"CtrlLeftPastBlanksToThePreviousWord",
     {u"one two  ", {{VK_LEFT, false, host::kCtrl}, {VK_LEFT, false, host::kCtrl}}, u"X"},
     u"Xone two  ",
     1},
    {"CtrlRightToTheNextWordStart",
     {u"one  two", {{VK_HOME}, {VK_RIGHT, false, host::kCtrl}}, u"X"},
     u"one  Xtwo",
     6},
    {"CtrlRightStopsAtTheEnd",
     {u"one two",
      {{VK_HOME},
       {VK_RIGHT, false, host::kCtrl},
       {VK_RIGHT, false, host::kCtrl},
       {VK_RIGHT, false, host::kCtrl}},
      u"X"},
     u"one twoX",
     8},
    {"CtrlShiftLeftSelectsTheWord",
     {u"one two", {{VK_LEFT, true, host::kCtrl}}, u"X"},
     u"one X",
     5},
    {"CtrlLeftStepsOverAPair",
     {u"a \U0001F600b", {{VK_LEFT, false, host::kCtrl}}, u"X"},
     u"a X\U0001F600b",
     3},
};

class EditKeys : public testing::TestWithParam<KeyCase> {};

TEST_P(EditKeys, EditTheText) {
    host::UseHeadlessScreen(80, 24);
    EditResult r = TypeIntoForm(GetParam().typing);
    EXPECT_EQ(r.text, GetParam().text);
    EXPECT_EQ(r.selEnd, GetParam().caret);
    std::vector<UINT> sent;
    for (const Key &k : GetParam().typing.keys)
        sent.push_back(k.vk);
    EXPECT_EQ(r.keysReceived, sent);
}

INSTANTIATE_TEST_SUITE_P(Keys, EditKeys, testing::ValuesIn(kKeyCases), test::CaseName);

// The field is 15 cells wide; the caret takes the cell after the text.
TEST(EditView, ScrollsToTheCaretAndKeepsTheWholeText) {
    host::UseHeadlessScreen(80, 24);
    const std::u16string typed = u"0123456789abcdefghijklmnopqrstuvwxyz";
    EditResult atEnd = TypeIntoForm({typed, {}, u""});
    EXPECT_EQ(atEnd.text, typed);
    EXPECT_EQ(atEnd.cells, U"mnopqrstuvwxyz "); // the last 14 and the caret's cell
}

TEST(EditView, HomeShowsTheStartAgain) {
    host::UseHeadlessScreen(80, 24);
    EditResult r = TypeIntoForm({u"0123456789abcdefghijklmnopqrstuvwxyz", {{VK_HOME}}, u""});
    EXPECT_EQ(r.cells, U"0123456789abcde");
}

TEST(EditView, APairIsDrawnAsOneCharacterInOneCell) {
    host::UseHeadlessScreen(80, 24);
    EditResult r = TypeIntoForm({u"a\U0001F600b", {}, u""});
    EXPECT_EQ(r.text.size(), 4u);
    EXPECT_EQ(r.cells.substr(0, 4), U"a\U0001F600b ");
}

// Halves of a pair on their own each take a cell, drawn as U+FFFD.
TEST(EditView, LoneSurrogatesAreDrawnAsReplacementCharacters) {
    host::UseHeadlessScreen(80, 24);
    const std::u16string lone{u'a', char16_t(0xDC00), char16_t(0xD800), u'b'};
    EditResult r = TypeIntoForm({lone, {}, u""});
    EXPECT_EQ(r.text, lone);
    EXPECT_EQ(r.cells.substr(0, 5), U"a\uFFFD\uFFFDb ");
}

// A pasted escape sequence stays in the text but reaches the screen only as
// visible pictures: C0 controls as U+2400.., DEL as U+2421, C1 as U+FFFD.
TEST(EditView, ControlCharactersAreKeptAndDrawnAsPictures) {
    host::UseHeadlessScreen(80, 24);
    EditResult r = TypeIntoForm({u"\x1b[31m\x7f\x85\x01", {}, u""});
    EXPECT_EQ(r.text, u"\x1b[31m\x7f\x85\x01");
    EXPECT_EQ(r.cells.substr(0, 8), U"\u241B[31m\u2421\uFFFD\u2401");
}

TEST(EditView, AHundredThousandCharacterPasteIsKeptWhole) {
    host::UseHeadlessScreen(80, 24);
    std::u16string paste;
    for (int i = 0; i < 100000; ++i)
        paste.push_back(char16_t(u'a' + i % 26));
    EditResult r = TypeIntoForm({paste, {}, u""});
    EXPECT_EQ(r.text, paste);
    EXPECT_EQ(r.selEnd, 100000u);
    std::u32string tail(paste.end() - 14, paste.end());
    EXPECT_EQ(r.cells, tail + U" ");
}

// Without CBS_AUTOHSCROLL the combo's edit part refuses what would not fit
// its visible width (9 cells here, one of them for the caret).
TEST(ComboEdit, TakesOnlyWhatFitsItsWidth) {
    host::UseHeadlessScreen(80, 24);
    EditResult r = TypeIntoForm({u"1234567890", {}, u""}, test::kCombo);
    EXPECT_EQ(r.text, u"12345678");
    EditResult again = TypeIntoForm({u"1234567890", {{VK_BACK}, {VK_HOME}}, u"ab"}, test::kCombo);
    EXPECT_EQ(again.text, u"a1234567");
}

TEST(ComboEdit, TheMainDialogsSlotTakesTenCharacters) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    std::u16string typed, set;
    test::Steps({[&] { host::QueueText(u"123456789012345"); },
                 [&] {
                     typed = test::TextOf(dialog.Item(1000));
                     // Only typing is limited; text set by the program is kept whole.
                     SetWindowTextW(dialog.Item(1000), u"123456789012345");
                     set = test::TextOf(dialog.Item(1000));
                     host::QueueKey(VK_ESCAPE);
                 }});
    dialog.Run(test::MainDialog());
    EXPECT_EQ(typed, u"1234567890");
    EXPECT_EQ(set, u"123456789012345");
}

TEST(ComboEdit, TypingSendsEditChangeAndSettingTheTextDoesNot) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    test::Steps({[&] {
        SetWindowTextW(dialog.Item(test::kCombo), u"5");
        host::QueueKey(VK_TAB);
        host::QueueKey(VK_TAB);
        host::QueueText(u"7");
        host::QueueKey(VK_ESCAPE);
    }});
    dialog.Run(test::SmallForm().Get());
    int changes = 0;
    for (const test::Logged &l : dialog.log)
        changes += l.message == WM_COMMAND && l.wParam == MAKEWPARAM(test::kCombo, CBN_EDITCHANGE);
    EXPECT_EQ(changes, 1);
}

struct TextCase {
    int cchMax;
    std::u16string copied;
    UINT result;
};
void PrintTo(const TextCase &c, std::ostream *os) {
    *os << "cchMax " << c.cchMax;
}

// GetDlgItemTextW copies at most cchMax - 1 units, terminates them and
// returns how many it copied.
const TextCase kTextCases[] = {
    {10, u"hello", 5},
    {6, u"hello", 5},
    {3, u"he", 2},
    {1, u"", 0},
};

class DialogItemText : public testing::TestWithParam<TextCase> {};

TEST_P(DialogItemText, CopiesAtMostOneLessThanTheBuffer) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    WCHAR buffer[16];
    UINT result = 99;
    test::Steps({[&] {
        SetDlgItemTextW(dialog.hwnd, test::kSecondEdit, u"hello");
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        result = GetDlgItemTextW(dialog.hwnd, test::kSecondEdit, buffer, GetParam().cchMax);
        host::QueueKey(VK_ESCAPE);
    }});
    dialog.Run(test::SmallForm().Get());
    EXPECT_EQ(result, GetParam().result);
    EXPECT_EQ(std::u16string(buffer), GetParam().copied);
}

INSTANTIATE_TEST_SUITE_P(Sizes, DialogItemText, testing::ValuesIn(kTextCases));

TEST(DialogItemText, OfAMissingItemIsEmpty) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    WCHAR buffer[4] = u"abc";
    UINT result = 99;
    test::Steps({[&] {
        result = GetDlgItemTextW(dialog.hwnd, 999, buffer, 4);
        host::QueueKey(VK_ESCAPE);
    }});
    dialog.Run(test::SmallForm().Get());
    EXPECT_EQ(result, 0u);
    EXPECT_EQ(buffer[0], u'\0');
}

} // namespace
