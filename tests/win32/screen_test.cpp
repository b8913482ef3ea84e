// The screen read back as rows of text: the dialogs as they are drawn, and a
// resize.
#include "message_recorder.h"
#include "test_dialogs.h"
#include "win32_host.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::string> SnapshotWhileRunning(LPCDLGTEMPLATEW dialogTemplate,
                                              const std::function<void()> &script) {
    test::RecordingDialog dialog;
    std::vector<std::string> rows;
    script();
    host::QueueCall([&] { rows = host::ScreenRows(); });
    dialog.Run(dialogTemplate);
    return rows;
}

TEST(Screen, MainDialogAsText) {
    host::UseHeadlessScreen(80, 24);
    auto rows = SnapshotWhileRunning(test::MainDialog().Get(), [] { host::QueueText(u"12"); });
    const std::vector<std::string> expected = {
        " Trelvik                                             [OK] [×] ",
        "│                                                            │",
        "│ slot               12         ▼                            │",
        "│ Total Channel                                              │",
        "│ The channel                         Read PowerOn ValueAO   │",
        "│  which is written                                          │",
        "│ AO Value(float)                     Write PowerOn ValueAO  │",
        "│                                                            │",
        "│                                     [ Read Safe ValueAO ]  │",
        "│                                     [Write Safe ValueAO ]  │",
        "│                                                            │",
        "│                                                            │",
        "│                                                            │",
        "│ [  Write AO   ] [   Read AO   ]                            │",
        "│ [    Clear    ]                                            │",
        "│                                                            │",
        "│ WTDTimeout (0.1s)                                          │",
        "│ [ Config WDT  ] Get WDT Config                             │",
        "│                                                            │",
        "│ [  Reset WDT  ] [ Refresh WTD ]                            │",
        "│                                                            │",
        "│                                                            │",
        "└────────────────────────────────────────────────────────────┘",
    };
    ASSERT_EQ(rows.size(), 24u);
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(rows[i].substr(0, expected[i].size()), expected[i]) << "row " << i;
}

} // namespace
