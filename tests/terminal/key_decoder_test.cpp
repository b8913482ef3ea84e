// The key decoder as a table: what curses reports in, the events out.
#include "terminal/curses_wide.h"
#include "terminal/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace win32 {
namespace {

constexpr int kPasteStart = KEY_MAX + 1;
constexpr int kPasteEnd = KEY_MAX + 2;

// One get_wch result.
struct Read {
    int status;
    uint32_t value;
};
Read Ch(uint32_t ch) {
    return {OK, ch};
}
Read Code(int code) {
    return {KEY_CODE_YES, uint32_t(code)};
}

// Events written compactly: "key 9", "key 9 shift", "char 41", "resize 100x40".
std::string Describe(const InputEvent &event) {
    char text[64];
    switch (event.kind) {
    case InputEvent::kKey:
        std::snprintf(text, sizeof text, "key %u%s", event.vk, event.shift ? " shift" : "");
        break;
    case InputEvent::kChar:
        std::snprintf(text, sizeof text, "char %X", unsigned(event.ch));
        break;
    case InputEvent::kClick:
        std::snprintf(text, sizeof text, "click %d,%d", event.col, event.row);
        break;
    case InputEvent::kResize:
        std::snprintf(text, sizeof text, "resize %dx%d", event.cols, event.rows);
        break;
    default:
        std::snprintf(text, sizeof text, "other %d", int(event.kind));
    }
    return text;
}

std::vector<std::string> Described(const std::deque<InputEvent> &events) {
    std::vector<std::string> out;
    for (const InputEvent &event : events)
        out.push_back(Describe(event));
    return out;
}

std::vector<std::string> Decode(KeyDecoder &decoder, const std::vector<Read> &reads) {
    std::deque<InputEvent> events;
    for (const Read &read : reads)
        decoder.Key(read.status, read.value, &events);
    return Described(events);
}

KeyDecoder MakeDecoder() {
    KeyDecoder decoder([] { return KeyDecoder::Size{100, 40}; });
    decoder.SetPasteKeys(kPasteStart, kPasteEnd);
    return decoder;
}

struct KeyCase {
    const char *name;
    std::vector<Read> reads;
    std::vector<std::string> events;
};

// Listed by name, not as the bytes of the case.
void PrintTo(const KeyCase &keyCase, std::ostream *out) {
    *out << keyCase.name;
}

class KeyTable : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, DecodesAsTheWindowSystemExpects) {
    KeyDecoder decoder = MakeDecoder();
    EXPECT_EQ(Decode(decoder, GetParam().reads), GetParam().events);
}

// VK_ values: BACK 8, TAB 9, RETURN 13, ESCAPE 27, END 35, HOME 36, LEFT 37,
// UP 38, RIGHT 39, DOWN 40, DELETE 46, F4 115.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTable,
    testing::Values(
        KeyCase{"Tab", {Ch('\t')}, {"key 9"}},
        KeyCase{"BackTab", {Code(KEY_BTAB)}, {"key 9 shift"}},
        KeyCase{
            "EnterForms", {Ch('\n'), Ch('\r'), Code(KEY_ENTER)}, {"key 13", "key 13", "key 13"}},
        KeyCase{"LoneEscape", {Ch(0x1B)}, {"key 27"}},
        KeyCase{"BackspaceForms",
                {Code(KEY_BACKSPACE), Ch(0x7F), Ch(0x08)},
                {"key 8", "key 8", "key 8"}},
        KeyCase{"Delete", {Code(KEY_DC)}, {"key 46"}},
        KeyCase{"Arrows",
                {Code(KEY_LEFT), Code(KEY_RIGHT), Code(KEY_UP), Code(KEY_DOWN)},
                {"key 37", "key 39", "key 38", "key 40"}},
        KeyCase{"HomeEnd", {Code(KEY_HOME), Code(KEY_END)}, {"key 36", "key 35"}},
        KeyCase{"F4", {Code(KEY_F(4))}, {"key 115"}},
        KeyCase{
            "SpaceAndPrintable", {Ch(' '), Ch('a'), Ch(0xE9)}, {"char 20", "char 61", "char E9"}},
        KeyCase{"AstralAsSurrogatePair", {Ch(0x1F600)}, {"char D83D", "char DE00"}},
        KeyCase{"NotACharacter", {Ch(0xD800), Ch(0x110000)}, {"char FFFD", "char FFFD"}},
        KeyCase{"TypedControlsDropped", {Ch(0x01), Ch(0x1A), Ch(0x9B), Ch('x')}, {"char 78"}},
        KeyCase{"UnknownKeyCodesDropped", {Code(KEY_F(1)), Code(KEY_F(12)), {ERR, 0}}, {}},
        KeyCase{"Resize", {Code(KEY_RESIZE)}, {"resize 100x40"}},
        KeyCase{"PasteIsText",
                {Code(kPasteStart), Ch('a'), Ch('\t'), Ch('\r'), Ch(0x1B), Ch('['), Ch('A'),
                 Ch(0x7F), Ch(0x1F600), Ch(0x1B), Ch('['), Ch('2'), Ch('0'), Ch('1'), Ch('~'),
                 Ch('\t')},
                {"char 61", "char 9", "char D", "char 1B", "char 5B", "char 41", "char 7F",
                 "char D83D", "char DE00", "key 9"}},
        KeyCase{"PasteEndMarkerCutShortIsText",
                {Code(kPasteStart), Ch(0x1B), Ch('['), Ch('2'), Ch('0'), Ch('x'), Ch(0x1B),
                 Ch(0x1B), Ch('['), Ch('2'), Ch('0'), Ch('1'), Ch('~')},
                {"char 1B", "char 5B", "char 32", "char 30", "char 78", "char 1B"}},
        KeyCase{"PasteEndAsKeyCode",
                {Code(kPasteStart), Ch('q'), Code(kPasteEnd), Ch(0x1B)},
                {"char 71", "key 27"}},
        KeyCase{"ResizeDuringPaste",
                {Code(kPasteStart), Code(KEY_RESIZE), Ch('q')},
                {"resize 100x40", "char 71"}}),
    [](const testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

TEST(KeyDecoder, SaysWhenAPasteIsInProgress) {
    KeyDecoder decoder = MakeDecoder();
    std::deque<InputEvent> events;
    decoder.Key(KEY_CODE_YES, kPasteStart, &events);
    EXPECT_TRUE(decoder.InPaste());
    for (char ch : std::string("\x1b[201~"))
        decoder.Key(OK, uint32_t(ch), &events);
    EXPECT_FALSE(decoder.InPaste());
    EXPECT_TRUE(events.empty());
}

struct MouseReport {
    int col, row;
    mmask_t buttons;
};

struct MouseCase {
    const char *name;
    std::vector<MouseReport> reports;
    std::vector<std::string> events;
};

void PrintTo(const MouseCase &mouseCase, std::ostream *out) {
    *out << mouseCase.name;
}

class MouseTable : public testing::TestWithParam<MouseCase> {};

TEST_P(MouseTable, OnePhysicalClickIsOneClick) {
    KeyDecoder decoder = MakeDecoder();
    std::deque<InputEvent> events;
    for (const MouseReport &report : GetParam().reports)
        decoder.Mouse(report.col, report.row, report.buttons, &events);
    EXPECT_EQ(Described(events), GetParam().events);
}

INSTANTIATE_TEST_SUITE_P(
    Mouse, MouseTable,
    testing::Values(
        MouseCase{
            "PressThenRelease", {{5, 3, BUTTON1_PRESSED}, {5, 3, BUTTON1_RELEASED}}, {"click 5,3"}},
        MouseCase{"ClickReportedWhole", {{7, 2, BUTTON1_CLICKED}}, {"click 7,2"}},
        MouseCase{"PressAloneIsNothingYet", {{5, 3, BUTTON1_PRESSED}}, {}},
        MouseCase{"ReleaseWithoutPress", {{5, 3, BUTTON1_RELEASED}}, {}},
        MouseCase{"DragClicksNothing", {{5, 3, BUTTON1_PRESSED}, {9, 3, BUTTON1_RELEASED}}, {}},
        MouseCase{"OtherButtons",
                  {{1, 1, BUTTON3_PRESSED}, {1, 1, BUTTON3_RELEASED}, {1, 1, BUTTON4_PRESSED}},
                  {}},
        MouseCase{"TwoClicks",
                  {{1, 1, BUTTON1_PRESSED},
                   {1, 1, BUTTON1_RELEASED},
                   {2, 2, BUTTON1_PRESSED},
                   {2, 2, BUTTON1_RELEASED}},
                  {"click 1,1", "click 2,2"}}),
    [](const testing::TestParamInfo<MouseCase> &info) { return std::string(info.param.name); });

} // namespace
} // namespace win32
