// The caption's buttons of the terminal window system: "[OK]" (the
// WS_EX_CAPTIONOKBTN button, which only Windows CE draws) and the close box,
// found on the headless screen and clicked.
#include "dialog_driver.h"
#include "recording_module_library.h"
#include "TrelvikApp.h"

#include <win32_host.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Record = std::vector<std::string>;

// The caption's OK button and its close box end the program too.
TEST(CaptionButtons, EndTheProgramWithoutACommand) {
    for (const char *button : {"[OK]", "[×]"}) {
        SCOPED_TRACE(button);
        recording::Reset();
        host::UseHeadlessScreen(80, 24);
        host::QueueCall([&] {
            int captionRow = host::WindowCells(AfxGetMainWnd()->GetSafeHwnd()).row;
            int col = driver::ColumnOnScreen(button, captionRow);
            ASSERT_GE(col, 0) << host::ScreenText();
            host::QueueClick(col + 1, captionRow);
        });
        static TCHAR commandLine[] = _T("");
        EXPECT_EQ(AfxWinMain(::GetModuleHandleW(NULL), NULL, commandLine, SW_SHOW), 0);
        EXPECT_FALSE(host::ScriptExhausted()) << "the dialog did not end by itself";
        EXPECT_EQ(recording::TheRecord(), Record{});
    }
}

} // namespace
