// MessageBoxW on the headless screen: a box centred with its caption, text
// and OK button, wrapped to fit and laid out again when the screen changes
// size, closed by its close box; with no owner, nothing is disabled, so the
// dialog below takes clicks and boxes nest, each closing on its own.
#include "message_recorder.h"
#include "test_dialogs.h"
#include "test_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The box that has the focus (its OK button's parent).
HWND TopBox() {
    return GetParent(GetFocus());
}

std::string Screen() {
    return host::ScreenText();
}

TEST(Box, IsCentredWithCaptionTextAndOk) {
    host::UseHeadlessScreen(80, 24);
    std::vector<std::string> rows;
    host::CellRect cells{};
    test::Steps({[&] {
        rows = host::ScreenRows();
        cells = host::WindowCells(TopBox());
        host::QueueKey(VK_RETURN);
    }});
    EXPECT_EQ(MessageBoxW(nullptr, u"Write AO error", u"Trelvik", MB_OK), IDOK);
    EXPECT_EQ(cells.col, (80 - cells.cols) / 2);
    EXPECT_EQ(cells.row, (24 - cells.rows) / 2);
    const std::vector<std::string> expected = {
        " Trelvik        [×] ", "│                  │", "│  Write AO error  │",
        "│                  │", "│     [  OK  ]     │", "└──────────────────┘",
    };
    ASSERT_EQ(cells.rows, int(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        std::string row = rows[size_t(cells.row) + i];
        EXPECT_EQ(row.substr(size_t(cells.col), expected[i].size()), expected[i]) << "row " << i;
    }
}

TEST(Box, LongTextIsWrappedToFitTheScreen) {
    host::UseHeadlessScreen(40, 12);
    std::u16string text(120, u'x');
    text.replace(50, 1, u" ");
    host::CellRect cells{};
    test::Steps({[&] {
        cells = host::WindowCells(TopBox());
        host::QueueKey(VK_RETURN);
    }});
    MessageBoxW(nullptr, text.c_str(), u"Trelvik", MB_OK);
    EXPECT_LE(cells.col + cells.cols, 40);
    EXPECT_GT(cells.rows, 6);
}

TEST(Box, ItsCloseBoxEndsItWithIdok) {
    host::UseHeadlessScreen(80, 24);
    HWND box = nullptr;
    test::Steps({[&] {
        box = TopBox();
        host::CellRect r = host::WindowCells(box);
        host::QueueClick(r.col + r.cols - 3, r.row);
    }});
    EXPECT_EQ(MessageBoxW(nullptr, u"Done", u"Trelvik", MB_OK), IDOK);
    EXPECT_FALSE(IsWindow(box));
    EXPECT_FALSE(host::ScriptExhausted());
}

TEST(Box, DialogBelowStillTakesClicksAndBoxesCloseInnermostFirst) {
    host::UseHeadlessScreen(80, 24);
    test::RecordingDialog dialog;
    std::vector<std::string> events;
    int boxes = 0;
    dialog.onMessage = [&](HWND, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
        if (msg != WM_COMMAND || wParam != MAKEWPARAM(test::kApply, BN_CLICKED))
            return FALSE;
        std::string n = std::to_string(++boxes);
        events.push_back("open " + n);
        std::u16string text = u"box " + std::u16string(1, char16_t(u'0' + boxes));
        MessageBoxW(nullptr, text.c_str(), u"Trelvik", MB_OK);
        events.push_back("closed " + n);
        return TRUE;
    };
    bool enabledUnderBox = false;
    std::string withTwo, withOne, edit = "unset";
    test::Steps({[&] { test::ClickOn(dialog.Item(test::kApply), 2); },
                 [&] {
                     enabledUnderBox = IsWindowEnabled(dialog.hwnd);
                     host::QueueText(u"x"); // keys go to the topmost window: the box
                     test::ClickOn(dialog.Item(test::kApply), 2);
                 },
                 [&] {
                     withTwo = Screen();
                     host::QueueKey(VK_RETURN);
                 },
                 [&] {
                     withOne = Screen();
                     host::QueueKey(VK_RETURN);
                 },
                 [&] {
                     edit = test::TextOf(dialog.Item(test::kFirstEdit)).empty() ? "" : "typed";
                     host::QueueKey(VK_ESCAPE);
                 }});
    EXPECT_EQ(dialog.Run(test::SmallForm().Get()), IDCANCEL);
    EXPECT_TRUE(enabledUnderBox);
    EXPECT_EQ(events, (std::vector<std::string>{"open 1", "open 2", "closed 2", "closed 1"}));
    EXPECT_NE(withTwo.find("box 2"), std::string::npos);
    EXPECT_NE(withOne.find("box 1"), std::string::npos);
    EXPECT_EQ(withOne.find("box 2"), std::string::npos);
    EXPECT_EQ(edit, "");
}

// A box opened on a cramped screen (1 x 1) wraps its text as narrowly as it
// can; when the screen grows it is laid out again for the new size and
// centred: the text on one line, as a box opened now would show it.
TEST(Box, IsLaidOutAgainWhenTheScreenChangesSize) {
    host::UseHeadlessScreen(1, 1);
    const std::u16string text = u"Write Safe ValueAO error: the module refused the value";
    host::CellRect cramped{}, grown{};
    std::vector<std::string> rows;
    test::Steps({[&] {
                     cramped = host::WindowCells(TopBox());
                     host::QueueResize(80, 24);
                 },
                 [&] {
                     grown = host::WindowCells(TopBox());
                     rows = host::ScreenRows();
                     host::QueueKey(VK_RETURN);
                 }});
    EXPECT_EQ(MessageBoxW(nullptr, text.c_str(), u"Trelvik", MB_OK), IDOK);
    EXPECT_GT(cramped.rows, 6);
    EXPECT_EQ(grown.rows, 6); // border, blank, text, blank, button, border
    EXPECT_EQ(grown.cols, int(text.size()) + 6);
    EXPECT_EQ(grown.col, (80 - grown.cols) / 2);
    EXPECT_EQ(grown.row, (24 - grown.rows) / 2);
    ASSERT_EQ(rows.size(), 24u);
    EXPECT_NE(rows[size_t(grown.row + 2)].find(
                  "│  Write Safe ValueAO error: the module refused the value  │"),
              std::string::npos)
        << host::ScreenText();
    EXPECT_NE(rows[size_t(grown.row + 4)].find("[  OK  ]"), std::string::npos)
        << host::ScreenText();
}

} // namespace
