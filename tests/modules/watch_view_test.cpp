// trelvik-rack watch's view, drawn on frames: what each state of a rack
// looks like, with no terminal and no link.
#include "utf8.h"
#include "watch_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono_literals;
using rack_tool::RackReading;
using rack_tool::WatchClock;
using rack_tool::WatchView;
using testing::HasSubstr;
using testing::Not;

// The rows of the frame as UTF-8 text, each cell marked by `marker` where
// its attributes include `attr` (for attributes the text cannot show).
std::vector<std::string> rows(const console::Frame &frame, uint8_t attr = 0, char marker = 0) {
    std::vector<std::string> out;
    for (int row = 0; row < frame.rows; ++row) {
        std::string line;
        for (int col = 0; col < frame.cols; ++col) {
            const console::Cell &cell = frame.At(col, row);
            char32_t c = attr && (cell.attr & attr) ? char32_t(marker) : cell.ch;
            line += test::EncodeUtf8(std::u32string_view(&c, 1));
        }
        out.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    }
    return out;
}

std::string screen(const console::Frame &frame) {
    std::string text;
    for (const std::string &row : rows(frame))
        text += row + "\n";
    return text;
}

std::string repeat(std::string_view piece, int count) {
    std::string text;
    for (int i = 0; i < count; ++i)
        text += piece;
    return text;
}

// The served rack's three modules, as a reading gives them.
RackReading reading() {
    RackReading r;
    r.layout = rack::defaultLayout();
    r.memory = rack::factoryMemory(r.layout);
    for (int slot = 1; slot <= 3; ++slot) {
        r.live.modules[slot].emplace();
        r.live.modules[slot]->outputs.assign(r.layout[slot]->channels, 0.0f);
    }
    return r;
}

class WatchViewTest : public testing::Test {
protected:
    WatchViewTest() { frame.Resize(80, 24); }

    void update(const RackReading &r) { view.update(r, now, wallNow); }
    std::string draw() {
        view.draw(frame, now);
        return screen(frame);
    }

    WatchView view{"tcp:127.0.0.1:1502", true};
    console::Frame frame;
    WatchClock::time_point now = WatchClock::time_point(1h);
    std::chrono::system_clock::time_point wallNow = std::chrono::system_clock::now();
};

TEST_F(WatchViewTest, EveryChannelWithItsValueBarAndStoredValues) {
    RackReading r = reading();
    r.live.modules[1]->outputs[2] = 7.5f; // -10 to +10 V: seven eighths of the bar
    r.live.modules[2]->outputs[7] = 20.0f;
    r.memory[1].channels[2] = {1.25f, -2.5f};
    update(r);
    std::string text = draw();
    // 80 columns leave 31 cells for the bar.
    EXPECT_THAT(text, HasSubstr("   2      7.5000 V  [" + repeat("█", 27) + repeat("·", 4) +
                                "]      1.2500 V   -2.5000 V\n"));
    EXPECT_THAT(text, HasSubstr("   7    20.0000 mA  [" + repeat("█", 31) + "]"));
    EXPECT_THAT(text, HasSubstr("   0     0.0000 mA  [" + repeat("·", 31) + "]"));
    EXPECT_THAT(text, HasSubstr("Slot 1  AO voltage  4 channels  -10 V to +10 V"));
    EXPECT_THAT(text, HasSubstr("Slot 3  AO voltage  2 channels  0 V to 10 V"));
    EXPECT_EQ(view.neededRows(), 3 + 3 + 14);
}

// A terminal whose character set has no block or dot would show both as '?'.
TEST_F(WatchViewTest, BarsInAsciiWhereTheTerminalHasNoBlocks) {
    WatchView ascii("tcp:127.0.0.1:1502", true, rack_tool::kAsciiBars);
    RackReading r = reading();
    r.live.modules[1]->outputs[2] = 7.5f;
    ascii.update(r, now, wallNow);
    ascii.draw(frame, now);
    EXPECT_THAT(screen(frame),
                HasSubstr("   2      7.5000 V  [" + repeat("#", 27) + repeat(".", 4) + "]"));
}

TEST_F(WatchViewTest, AChangedOutputIsMarkedForAMoment) {
    update(reading());
    RackReading changed = reading();
    changed.live.modules[3]->outputs[1] = 5.0f;
    now += 200ms;
    update(changed);
    view.draw(frame, now);
    std::vector<std::string> marked = rows(frame, console::kAttrReverse, '#');
    std::string row = rows(frame)[3 + 5 + 9 + 2]; // slot 3, channel 1
    ASSERT_THAT(row, HasSubstr("5.0000 V"));
    EXPECT_THAT(marked[3 + 5 + 9 + 2], HasSubstr(repeat("#", 12)));
    EXPECT_THAT(marked[3 + 5 + 9 + 1], Not(HasSubstr("#"))) << "an unchanged channel was marked";

    now += WatchView::kMarkFor;
    update(changed);
    view.draw(frame, now);
    EXPECT_THAT(rows(frame, console::kAttrReverse, '#')[3 + 5 + 9 + 2], Not(HasSubstr("#")));
}

TEST_F(WatchViewTest, WatchdogOffArmedCountingAndExpired) {
    RackReading r = reading();
    r.memory[1].watchdog = {1, 30, 0};
    r.live.modules[1]->timeLeftSeconds = 2.3;
    update(r);
    EXPECT_THAT(draw(), HasSubstr("WDT armed: 2.3 s of 3.0 s left"));
    EXPECT_THAT(rows(frame)[8], testing::MatchesRegex("Slot 2 .* 0 mA to 20 mA +WDT off"));

    r.live.modules[1]->safeState = true;
    r.live.modules[1]->timeLeftSeconds = 0;
    std::chrono::system_clock::time_point expiredSeen = wallNow + 3s;
    view.update(r, now + 3s, expiredSeen);
    std::time_t seconds = std::chrono::system_clock::to_time_t(expiredSeen);
    char clock[16];
    std::strftime(clock, sizeof clock, "%H:%M:%S", std::localtime(&seconds));
    EXPECT_THAT(draw(), HasSubstr(std::string("expired: safe since ") + clock));
    // Still the moment it was first seen, later on.
    view.update(r, now + 10s, wallNow + 10s);
    EXPECT_THAT(draw(), HasSubstr(std::string("expired: safe since ") + clock));
}

TEST_F(WatchViewTest, ASafeStateFoundAtTheStartIsSaidToBeOlder) {
    RackReading r = reading();
    r.live.modules[2]->safeState = true;
    update(r);
    EXPECT_THAT(draw(), HasSubstr("expired: safe before "));
}

TEST_F(WatchViewTest, ALostLinkShowsNoAnswerAndRecovers) {
    RackReading r = reading();
    r.live.modules[1]->outputs[0] = 1.0f;
    update(r);
    view.lost("no answer from tcp:127.0.0.1:1502 within 500 ms");
    std::string lost = draw();
    EXPECT_THAT(lost, HasSubstr("no answer: no answer from tcp:127.0.0.1:1502 within 500 ms"));
    EXPECT_THAT(lost, HasSubstr("   0     no answer  [" + repeat(" ", 31) + "]"));
    EXPECT_THAT(lost, Not(HasSubstr("1.0000 V  [")));

    r.live.modules[1]->outputs[0] = 2.0f;
    update(r);
    std::string back = draw();
    EXPECT_THAT(back, Not(HasSubstr("no answer")));
    EXPECT_THAT(back, HasSubstr("   0      2.0000 V  ["));
    view.draw(frame, now);
    EXPECT_THAT(rows(frame, console::kAttrReverse, '#')[4], Not(HasSubstr("############")))
        << "a change across the outage was marked as if just made";
}

TEST_F(WatchViewTest, TheBuiltInRackShowsItsMemoryAndSaysWhereOutputsAre) {
    WatchView builtin("builtin", false);
    RackReading r;
    r.layout = rack::defaultLayout();
    r.memory = rack::factoryMemory(r.layout);
    r.memory[2].channels[3] = {4.0f, 12.0f};
    r.memory[3].safeState = true;
    r.memory[1].watchdog = {1, 50, 0};
    builtin.update(r, now, wallNow);
    builtin.setNote("/state/trelvik/rack.txt");
    builtin.draw(frame, now);
    std::string text = screen(frame);
    EXPECT_THAT(text, HasSubstr("Present outputs live inside the program that drives them"));
    EXPECT_THAT(text, HasSubstr("\n Stored memory: /state/trelvik/rack.txt\n"));
    EXPECT_EQ(builtin.neededRows(), 4 + 3 + 14);
    EXPECT_THAT(
        text, HasSubstr("   3             -  [" + repeat(" ", 31) + "]     4.0000 mA  12.0000 mA"));
    EXPECT_THAT(text, HasSubstr("stored: safe state until reset"));
    EXPECT_THAT(text, HasSubstr("WDT set to 5.0 s (in program)"));
}

TEST_F(WatchViewTest, ATerminalTooSmallGetsOneClearLine) {
    update(reading());
    for (auto [cols, rows] : {std::pair{71, 24}, std::pair{80, 19}, std::pair{20, 3}}) {
        frame.Resize(cols, rows);
        std::string text = draw();
        std::string expected = "terminal too small: 72 x 20 needed, " + std::to_string(cols) +
                               " x " + std::to_string(rows) + " here (q ends)";
        expected = expected.substr(0, size_t(cols));
        EXPECT_EQ(text.substr(0, text.find('\n')),
                  expected.substr(0, expected.find_last_not_of(' ') + 1));
        EXPECT_EQ(text.find_first_not_of('\n', text.find('\n')), std::string::npos)
            << "more than one line on a small terminal";
    }
    frame.Resize(72, 20);
    EXPECT_THAT(draw(), HasSubstr("Slot 3"));
}

} // namespace
