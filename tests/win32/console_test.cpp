// The window system on a console it knows only by its interfaces: frames go
// to the output, input comes from the input, and nothing else of the back
// end is asked. A stand-in back end shows it.
#include "console/console.h"
#include "win32_host.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

class StandInConsole final : public console::DisplayOutput, public console::InputSource {
public:
    int Cols() const override { return 40; }
    int Rows() const override { return 12; }
    void Present(const console::Frame &frame) override {
        ++presented;
        shown = frame;
    }
    // The first wait gets the loop's one key, Enter; then no more input comes.
    console::InputEvent WaitEventFor(int timeoutMs) override {
        limits += std::to_string(timeoutMs) + " ";
        console::InputEvent e;
        if (!keyGiven) {
            keyGiven = true;
            e.kind = console::InputEvent::kKey;
            e.vk = VK_RETURN;
        }
        return e;
    }
    bool InputPending() override { return false; }

    std::string Row(int r) const {
        std::string text;
        for (int c = 0; c < shown.cols; ++c)
            text += shown.At(c, r).ch < 0x80 ? char(shown.At(c, r).ch) : '#';
        return text;
    }

    int presented = 0;
    console::Frame shown;
    std::string limits;
    bool keyGiven = false;
};

TEST(Console, TheWindowSystemRunsOnAnyBackEndThroughItsInterfaces) {
    host::UseHeadlessScreen(40, 12); // a window system with no windows
    auto stand_in = std::make_shared<StandInConsole>();
    console::SetConsole(stand_in, stand_in);

    EXPECT_EQ(MessageBoxW(nullptr, u"Hello", u"Note", MB_OK), IDOK);

    EXPECT_GE(stand_in->presented, 1);
    EXPECT_EQ(stand_in->shown.cols, 40);
    bool hello = false;
    for (int r = 0; r < stand_in->shown.rows; ++r)
        hello = hello || stand_in->Row(r).find("Hello") != std::string::npos;
    EXPECT_TRUE(hello);
    // The message loop waits without a time limit: nothing here has a timer.
    EXPECT_EQ(stand_in->limits, "-1 ");
}

} // namespace
