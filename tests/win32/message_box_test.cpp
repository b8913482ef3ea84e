// MessageBoxW: a box dismissed by Enter, Space, Escape or its OK; boxes
// opened inside one another's loops, up to a bound. How a box looks on the
// screen is in message_box_screen_test.cpp.
#include "message_recorder.h"
#include "test_case.h"
#include "test_dialogs.h"
#include "test_script.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>

namespace {

// The box that has the focus (its OK button's parent).
HWND TopBox() {
    return GetParent(GetFocus());
}

struct DismissCase : test::Case {
    std::function<void()> input;
};
void ClickOk() {
    test::ClickOn(GetDlgItem(TopBox(), IDOK), 3);
}

const DismissCase kDismissCases[] = {
    {"Enter", [] { host::QueueKey(VK_RETURN); }},
    {"Space", [] { host::QueueText(u" "); }},
    {"Escape", [] { host::QueueKey(VK_ESCAPE); }},
    {"ClickOnOk", ClickOk},
};

class Dismiss : public testing::TestWithParam<DismissCase> {};

TEST_P(Dismiss, EndsTheBoxWithIdok) {
    host::UseHeadlessScreen(80, 24);
    HWND box = nullptr;
    test::Steps({[&] {
        box = TopBox();
        GetParam().input();
    }});
    EXPECT_EQ(MessageBoxW(nullptr, _T("Done"), _T("Trelvik"), MB_OK), IDOK);
    EXPECT_FALSE(IsWindow(box));
    EXPECT_FALSE(host::ScriptExhausted()); // it ended on the input, not at the script's end
}

INSTANTIATE_TEST_SUITE_P(Input, Dismiss, testing::ValuesIn(kDismissCases), test::CaseName);

// Boxes opened one inside another's modal loop, as clicks on a failing
// button open them: past the bound MessageBoxW fails with 0 at once, the
// boxes already open close one by one, and a box afterwards works again.
TEST(Box, NestingIsBoundedAndTheProgramGoesOn) {
    host::UseHeadlessScreen(80, 24);
    std::vector<int> results;
    int opened = 0;
    const int kTries = 100;
    std::function<void()> open = [&] {
        if (++opened < kTries)
            host::QueueCall(open); // taken by the loop of the box opened next
        else
            for (int i = 0; i < kTries + 1; ++i)
                host::QueueKey(VK_RETURN);
        results.push_back(MessageBoxW(nullptr, _T("Write AO error"), _T("Trelvik"), MB_OK));
    };
    open();
    ASSERT_EQ(results.size(), size_t(kTries));
    int refused = int(std::count(results.begin(), results.end(), 0));
    int shown = int(std::count(results.begin(), results.end(), IDOK));
    EXPECT_EQ(refused + shown, kTries);
    EXPECT_GE(shown, 8) << "a few nested boxes are fine";
    EXPECT_LE(shown, 64);
    // The refusals came first, while the shown boxes were still open.
    EXPECT_EQ(results.front(), 0);
    EXPECT_EQ(results.back(), IDOK);
    EXPECT_EQ(MessageBoxW(nullptr, _T("Again"), _T("Trelvik"), MB_OK), IDOK);
}

} // namespace
