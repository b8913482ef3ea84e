// The dialog-unit mapping on the program's own dialog template: it fits an
// 80 x 24 terminal with its caption and border, each label lies on the row of
// its field, no two controls overlap, and every caption and label is whole.
#include "message_recorder.h"
#include "test_dialogs.h"
#include "test_script.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

struct Box {
    std::string what;
    int col, row, cols, rows;
};

bool Overlap(const Box &a, const Box &b) {
    return a.col < b.col + b.cols && b.col < a.col + a.cols && a.row < b.row + b.rows &&
           b.row < a.row + a.rows;
}

class MainDialogLayout : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(test::MainDialogTable().size(), 22u) << "the program's dialog resource";
        host::UseHeadlessScreen(80, 24);
        test::RecordingDialog dialog;
        test::Steps({[&] {
            dialogCells = host::WindowCells(dialog.hwnd);
            for (const std::string &row : host::ScreenRows())
                screen.push_back(test::Cells(row));
            for (const test::TableRow &row : test::MainDialogTable())
                if (row.id != test::kNoId)
                    controls[row.id] = host::WindowCells(dialog.Item(row.id));
            mapped = RECT{0, 0, 242, 246};
            MapDialogRect(dialog.hwnd, &mapped);
            GetClientRect(dialog.hwnd, &client);
            host::QueueKey(VK_ESCAPE);
        }});
        dialog.Run(test::MainDialog());
    }

    // Where a label's line is on the screen: its only occurrence.
    Box Find(const std::u16string &line) {
        std::u32string text(line.begin(), line.end());
        Box found{"", -1, -1, int(text.size()), 1};
        for (size_t r = 0; r < screen.size(); ++r) {
            size_t at = screen[r].find(text);
            if (at == std::u32string::npos)
                continue;
            EXPECT_EQ(found.row, -1) << "shown twice";
            found.col = int(at);
            found.row = int(r);
        }
        return found;
    }

    Box Control(int id) {
        host::CellRect c = controls.at(id);
        return Box{std::to_string(id), c.col, c.row, c.cols, c.rows};
    }

    host::CellRect dialogCells{};
    std::vector<std::u32string> screen;
    std::map<int, host::CellRect> controls;
    RECT mapped{}, client{};
};

TEST_F(MainDialogLayout, FitsAStandardTerminalWithCaptionAndBorder) {
    EXPECT_LE(dialogCells.cols, 80);
    EXPECT_LE(dialogCells.rows, 24);
    // 4 units to a column, 12 to a row; the client area is the mapped size.
    EXPECT_EQ(mapped.right, 60);
    EXPECT_EQ(mapped.bottom, 21);
    EXPECT_EQ(client.right, mapped.right);
    EXPECT_EQ(client.bottom, mapped.bottom);
    EXPECT_EQ(dialogCells.cols, client.right + 2);
    EXPECT_EQ(dialogCells.rows, client.bottom + 2);
}

TEST_F(MainDialogLayout, EachLabelIsWholeOnTheRowOfItsField) {
    struct {
        const char16_t *label;
        int field;
    } const pairs[] = {
        {u"slot", 1000},
        {u"Total Channel", 1001},
        {u" which is written", 1002},
        {u"AO Value(float)", 1004},
        {u"WTDTimeout (0.1s)", 1008},
    };
    for (const auto &p : pairs) {
        Box label = Find(p.label);
        EXPECT_EQ(label.row, Control(p.field).row) << std::string(p.label, p.label + 4);
        EXPECT_LT(label.col + label.cols, Control(p.field).col);
    }
    // The two-line label: its first line right above its second.
    Box first = Find(u"The channel"), second = Find(u" which is written");
    EXPECT_EQ(first.row + 1, second.row);
    EXPECT_EQ(first.col, second.col);
}

TEST_F(MainDialogLayout, NoTwoControlsOrLabelsOverlap) {
    std::vector<Box> boxes;
    for (const auto &[id, cells] : controls)
        boxes.push_back(Control(id));
    for (const test::TableRow &row : test::MainDialogTable()) {
        if (row.id != test::kNoId)
            continue;
        std::u16string text = row.text;
        size_t start = 0;
        for (size_t end; (end = text.find(u'\n', start)) != std::u16string::npos; start = end + 1)
            boxes.push_back(Find(text.substr(start, end - start)));
        boxes.push_back(Find(text.substr(start)));
    }
    for (size_t i = 0; i < boxes.size(); ++i) {
        const Box &b = boxes[i];
        EXPECT_GE(b.col, dialogCells.col + 1);
        EXPECT_GE(b.row, dialogCells.row + 1);
        EXPECT_LE(b.col + b.cols, dialogCells.col + dialogCells.cols - 1);
        EXPECT_LE(b.row + b.rows, dialogCells.row + dialogCells.rows - 1);
        for (size_t j = i + 1; j < boxes.size(); ++j)
            EXPECT_FALSE(Overlap(b, boxes[j])) << "boxes " << i << " and " << j;
    }
}

// Each caption is whole within its button's cells, between brackets that lie
// in the button's cells or in free cells right beside them.
TEST_F(MainDialogLayout, EveryButtonCaptionIsWholeWithinItsCellsBetweenBrackets) {
    for (const test::TableRow &row : test::MainDialogTable()) {
        if (row.classOrdinal != test::kButton)
            continue;
        Box button = Control(row.id);
        std::u32string caption(row.text, row.text + std::char_traits<char16_t>::length(row.text));
        const std::u32string &line = screen[size_t(button.row)];
        size_t at = line.find(caption, size_t(button.col));
        ASSERT_NE(at, std::u32string::npos) << row.id;
        EXPECT_LE(int(at + caption.size()), button.col + button.cols) << row.id;
        size_t open = line.find_last_not_of(U' ', at - 1);
        size_t close = line.find_first_not_of(U' ', at + caption.size());
        EXPECT_EQ(line[open], U'[') << row.id;
        EXPECT_EQ(line[close], U']') << row.id;
        EXPECT_GE(int(open), button.col - 1) << row.id;
        EXPECT_LE(int(close), button.col + button.cols) << row.id;
    }
}

TEST_F(MainDialogLayout, ControlsAreOneRowTall) {
    for (const auto &[id, cells] : controls)
        EXPECT_EQ(cells.rows, 1) << id;
}

} // namespace
