// The key decoder as a table: the bytes a terminal writes in, the events out.
#include "console/key_decoder.h"
#include "test_case.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace console {
namespace {

// Events written compactly: "key 9", "key 37 shift ctrl alt", "char 41",
// "char 61 alt", "click 5,3", "resize 100x40".
std::string Describe(const InputEvent &event) {
    char text[64];
    std::string modifiers;
    if (event.modifiers & kModShift)
        modifiers += " shift";
    if (event.modifiers & kModCtrl)
        modifiers += " ctrl";
    if (event.modifiers & kModAlt)
        modifiers += " alt";
    switch (event.kind) {
    case InputEvent::kKey:
        std::snprintf(text, sizeof text, "key %u%s", event.vk, modifiers.c_str());
        break;
    case InputEvent::kChar:
        std::snprintf(text, sizeof text, "char %X%s", unsigned(event.ch), modifiers.c_str());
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

KeyDecoder MakeDecoder(bool utf8 = true) {
    return KeyDecoder([] { return KeyDecoder::Size{100, 40}; }, utf8);
}

// Each write arrives whole, as a terminal writes a key's bytes at once;
// between writes the escape delay passes.
std::vector<std::string> Decode(KeyDecoder &decoder, const std::vector<std::string> &writes) {
    std::deque<InputEvent> events;
    for (const std::string &write : writes) {
        for (char byte : write)
            decoder.Byte(uint8_t(byte), &events);
        if (decoder.Waiting())
            decoder.Timeout(&events);
    }
    return Described(events);
}

struct KeyCase : test::Case {
    std::vector<std::string> writes;
    std::vector<std::string> events;
};

// Listed by name, not as the bytes of the case.
class KeyTable : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, DecodesAsTheWindowSystemExpects) {
    KeyDecoder decoder = MakeDecoder();
    EXPECT_EQ(Decode(decoder, GetParam().writes), GetParam().events);
}

// VK_ values: BACK 8, TAB 9, RETURN 13, ESCAPE 27, PRIOR 33, NEXT 34, END 35,
// HOME 36, LEFT 37, UP 38, RIGHT 39, DOWN 40, INSERT 45, DELETE 46, F1 112
// to F12 123, F13 124 to F20 131.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyTable,
    testing::Values(
        KeyCase{"Tab", {"\t"}, {"key 9"}}, KeyCase{"BackTab", {"\x1b[Z"}, {"key 9 shift"}},
        KeyCase{"EnterForms", {"\r\n", "\x1bOM"}, {"key 13", "key 13", "key 13"}},
        KeyCase{"BackspaceForms", {"\x7f\x08"}, {"key 8", "key 8"}},
        KeyCase{"LoneEscape", {"\x1b"}, {"key 27"}},
        KeyCase{"TwoEscapesApart", {"\x1b", "\x1b"}, {"key 27", "key 27"}},
        KeyCase{"AltEscape", {"\x1b\x1b"}, {"key 27 alt"}},
        KeyCase{"ArrowsNormalAndApplication",
                {"\x1b[A\x1b[B\x1b[C\x1b[D\x1bOA\x1bOB\x1bOC\x1bOD"},
                {"key 38", "key 40", "key 39", "key 37", "key 38", "key 40", "key 39", "key 37"}},
        KeyCase{"HomeAndEndForms",
                {"\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~"},
                {"key 36", "key 35", "key 36", "key 35", "key 36", "key 35", "key 36", "key 35"}},
        KeyCase{"EditingKeys",
                {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"},
                {"key 45", "key 46", "key 33", "key 34"}},
        KeyCase{"FunctionKeys",
                {"\x1bOP\x1bOQ\x1bOR\x1bOS\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~"
                 "\x1b[24~\x1b[25~\x1b[34~"},
                {"key 112", "key 113", "key 114", "key 115", "key 116", "key 117", "key 118",
                 "key 119", "key 120", "key 121", "key 122", "key 123", "key 124", "key 131"}},
        KeyCase{"ModifiedFunctionKeys",
                {"\x1b[1;2P\x1b[15;5~\x1b[24;3~\x1bO2S"},
                {"key 112 shift", "key 116 ctrl", "key 123 alt", "key 115 shift"}},
        KeyCase{"LinuxConsoleFunctionKeys", {"\x1b[[A\x1b[[E"}, {"key 112", "key 116"}},
        KeyCase{"CtrlLeftIsNotEscape", {"\x1b[1;5D", "x"}, {"key 37 ctrl", "char 78"}},
        KeyCase{"AltLetter",
                {"\x1b"
                 "a",
                 "\x1b"
                 "A"},
                {"char 61 alt", "char 41 alt"}},
        KeyCase{"AltNonAscii", {"\x1b\xc3\xa9"}, {"char E9 alt"}},
        KeyCase{"AltControlKeys",
                {"\x1b\t", "\x1b\r", "\x1b\x7f"},
                {"key 9 alt", "key 13 alt", "key 8 alt"}},
        KeyCase{"AltIntroducerAlone",
                {"\x1b[", "\x1bO", "\x1b]"},
                {"char 5B alt", "char 4F alt", "char 5D alt"}},
        KeyCase{"AltWithASequence", {"\x1b\x1b[A"}, {"key 38 alt"}},
        KeyCase{
            "RxvtModifiedKeys",
            {"\x1b[a\x1bOd\x1b[3$\x1b[5^\x1b[7@"},
            {"key 38 shift", "key 37 ctrl", "key 46 shift", "key 33 ctrl", "key 36 shift ctrl"}},
        KeyCase{"ModifyOtherKeys",
                {"\x1b[27;3;97~\x1b[27;5;13~\x1b[27;2;65~\x1b[27;5;97~"},
                {"char 61 alt", "key 13 ctrl", "char 41"}},
        KeyCase{"CsiU", {"\x1b[97;3u\x1b[9;5u\x1b[27u"}, {"char 61 alt", "key 9 ctrl", "key 27"}},
        KeyCase{"KeypadCharacters",
                {"\x1bOk\x1bOp\x1bOy\x1bOX"},
                {"char 2B", "char 30", "char 39", "char 3D"}},
        KeyCase{"FocusReportsConsumed",
                {"\x1b[I\x1b[O"
                 "x"},
                {"char 78"}},
        KeyCase{"StringsConsumed",
                {"\x1b]11;rgb:0000/0000/0000\x07"
                 "a\x1b]0;title\x1b\\"
                 "b\x1bP1$r0m\x1b\\"
                 "c"},
                {"char 61", "char 62", "char 63"}},
        KeyCase{"RepliesConsumed",
                {"\x1b[?1;2c\x1b[>41;354;0c"
                 "x"},
                {"char 78"}},
        KeyCase{"UnknownSequencesConsumed",
                {"\x1b[99;99~\x1b[1;5X\x1bOz\x1b[3 q"
                 "x"},
                {"char 78"}},
        KeyCase{"SequenceCutShortMeansNothing", {"\x1b[1;5", "x"}, {"char 78"}},
        KeyCase{"SequenceBrokenByEscape", {"\x1b[1\x1b[A"}, {"key 38"}},
        KeyCase{"SequenceBrokenByAControl", {"\x1b[1\tx"}, {"key 9", "char 78"}},
        KeyCase{"LongSequenceConsumed", {"\x1b[" + std::string(1000, '1') + "~x"}, {"char 78"}},
        KeyCase{"SpaceAndPrintable", {" a\xc3\xa9"}, {"char 20", "char 61", "char E9"}},
        KeyCase{"AstralAsSurrogatePair", {"\xf0\x9f\x98\x80"}, {"char D83D", "char DE00"}},
        KeyCase{"InvalidByteLosesNothing",
                {"1\xe9"
                 "23456789"},
                {"char 31", "char FFFD", "char 32", "char 33", "char 34", "char 35", "char 36",
                 "char 37", "char 38", "char 39"}},
        KeyCase{"StrayContinuationByte",
                {"\x80"
                 "a"},
                {"char FFFD", "char 61"}},
        KeyCase{"CharacterCutShort", {"\xe2\x82"}, {"char FFFD"}},
        KeyCase{"NotACharacter",
                {"\xc0\xaf\xed\xa0\x80\xf4\x90\x80\x80\xff"},
                {"char FFFD", "char FFFD", "char FFFD", "char FFFD", "char FFFD"}},
        KeyCase{"TypedControlsDropped", {"\x01\x1a\xc2\x9bx"}, {"char 78"}},
        KeyCase{"PasteIsText",
                {"\x1b[200~a\t\r\x1b[A\x7f\xf0\x9f\x98\x80\xe9\x1b[201~\t"},
                {"char 61", "char 9", "char D", "char 1B", "char 5B", "char 41", "char 7F",
                 "char D83D", "char DE00", "char FFFD", "key 9"}},
        KeyCase{"PasteEndMarkerCutShortIsText",
                {"\x1b[200~\x1b[20x\x1b\x1b[201~"},
                {"char 1B", "char 5B", "char 32", "char 30", "char 78", "char 1B"}},
        KeyCase{"PasteWaitsForItsEnd", {"\x1b[200~q\x1b", "[201~\x1b"}, {"char 71", "key 27"}}),
    test::CaseName);

// Every modifier form xterm sends: CSI 1 ; m letter for the arrows, Home and
// End, CSI n ; m ~ for the editing keys, m being 1 plus Shift 1, Alt 2, Ctrl
// 4 and Meta 8 (taken for Alt).
TEST(KeyDecoder, EveryXtermModifierForm) {
    struct Named {
        std::string tail;
        UINT vk;
    };
    const Named keys[] = {{"A", VK_UP},     {"B", VK_DOWN}, {"C", VK_RIGHT},   {"D", VK_LEFT},
                          {"H", VK_HOME},   {"F", VK_END},  {"2~", VK_INSERT}, {"3~", VK_DELETE},
                          {"5~", VK_PRIOR}, {"6~", VK_NEXT}};
    for (const Named &key : keys) {
        for (int m = 2; m <= 16; ++m) {
            int bits = m - 1;
            uint8_t want = 0;
            if (bits & 1)
                want |= kModShift;
            if (bits & (2 | 8))
                want |= kModAlt;
            if (bits & 4)
                want |= kModCtrl;
            bool tilde = key.tail.size() == 2;
            std::string sequence =
                tilde ? "\x1b[" + key.tail.substr(0, 1) + ";" + std::to_string(m) + "~"
                      : "\x1b[1;" + std::to_string(m) + key.tail;
            KeyDecoder decoder = MakeDecoder();
            std::deque<InputEvent> events;
            for (char byte : sequence)
                decoder.Byte(uint8_t(byte), &events);
            EXPECT_FALSE(decoder.Waiting()) << sequence.substr(1);
            ASSERT_EQ(events.size(), 1u) << sequence.substr(1);
            EXPECT_EQ(events[0].kind, InputEvent::kKey);
            EXPECT_EQ(events[0].vk, key.vk) << sequence.substr(1);
            EXPECT_EQ(events[0].modifiers, want) << sequence.substr(1);
        }
    }
}

TEST(KeyDecoder, SaysWhenAPasteIsInProgress) {
    KeyDecoder decoder = MakeDecoder();
    EXPECT_EQ(Decode(decoder, {"\x1b[200~"}), std::vector<std::string>{});
    EXPECT_TRUE(decoder.InPaste());
    EXPECT_FALSE(decoder.Waiting());
    EXPECT_EQ(Decode(decoder, {"\x1b[201~"}), std::vector<std::string>{});
    EXPECT_FALSE(decoder.InPaste());
}

// A paste may come in reads far apart: a character split between two of
// them is whole, and meanwhile the decoder asks for no escape delay, so that
// a wait with a time limit still ends at its limit.
TEST(KeyDecoder, ACharacterSplitInsideAPasteWaitsForItsRest) {
    KeyDecoder decoder = MakeDecoder();
    std::deque<InputEvent> events;
    for (char byte : std::string("\x1b[200~\xc3"))
        decoder.Byte(uint8_t(byte), &events);
    EXPECT_FALSE(decoder.Waiting());
    decoder.Timeout(&events);
    EXPECT_FALSE(decoder.Waiting());
    for (char byte : std::string("\xa9\x1b[201~"))
        decoder.Byte(uint8_t(byte), &events);
    EXPECT_EQ(Described(events), std::vector<std::string>{"char E9"});
}

TEST(KeyDecoder, ResizeBetweenAndInsideSequences) {
    KeyDecoder decoder = MakeDecoder();
    std::deque<InputEvent> events;
    for (char byte : std::string("\x1b[1;"))
        decoder.Byte(uint8_t(byte), &events);
    decoder.Resized(&events);
    for (char byte : std::string("5Dq"))
        decoder.Byte(uint8_t(byte), &events);
    EXPECT_EQ(Described(events),
              (std::vector<std::string>{"resize 100x40", "key 37 ctrl", "char 71"}));
}

// Outside UTF-8, a byte is a character of the locale; here, "C", which has
// none above 0x7F.
TEST(KeyDecoder, SingleByteLocale) {
    KeyDecoder decoder = MakeDecoder(false);
    EXPECT_EQ(Decode(decoder, {"1\xe9"
                               "2",
                               "\x1b[D"}),
              (std::vector<std::string>{"char 31", "char FFFD", "char 32", "key 37"}));
}

struct MouseCase : test::Case {
    std::string bytes;
    std::vector<std::string> events;
};

class MouseTable : public testing::TestWithParam<MouseCase> {};

TEST_P(MouseTable, OnePhysicalClickIsOneClick) {
    KeyDecoder decoder = MakeDecoder();
    EXPECT_EQ(Decode(decoder, {GetParam().bytes}), GetParam().events);
}

// Cells count from 1 in the reports, from 0 in the events.
INSTANTIATE_TEST_SUITE_P(
    Mouse, MouseTable,
    testing::Values(
        MouseCase{"SgrPressThenRelease", "\x1b[<0;6;4M\x1b[<0;6;4m", {"click 5,3"}},
        MouseCase{"SgrWithShift", "\x1b[<4;6;4M\x1b[<4;6;4m", {"click 5,3"}},
        MouseCase{"X10PressThenRelease", "\x1b[M\x20\x26\x24\x1b[M\x23\x26\x24", {"click 5,3"}},
        MouseCase{"UrxvtPressThenRelease", "\x1b[32;6;4M\x1b[35;6;4M", {"click 5,3"}},
        MouseCase{"PressAloneIsNothingYet", "\x1b[<0;6;4M", {}},
        MouseCase{"ReleaseWithoutPress", "\x1b[<0;6;4m", {}},
        MouseCase{"DragClicksNothing", "\x1b[<0;6;4M\x1b[<32;9;4M\x1b[<0;9;4m", {}},
        MouseCase{"ReleaseOnAnotherRowClicksNothing", "\x1b[<0;6;4M\x1b[<0;6;5m", {}},
        MouseCase{"OtherButtonsAndTheWheel",
                  "\x1b[<2;2;2M\x1b[<2;2;2m\x1b[<1;2;2M\x1b[<1;2;2m\x1b[<64;2;2M\x1b[<65;2;2M",
                  {}},
        MouseCase{
            "RightReleaseKeepsTheLeftPress", "\x1b[<0;2;2M\x1b[<2;2;2m\x1b[<0;2;2m", {"click 1,1"}},
        MouseCase{"TwoClicks",
                  "\x1b[<0;2;2M\x1b[<0;2;2m\x1b[<0;3;3M\x1b[<0;3;3m",
                  {"click 1,1", "click 2,2"}},
        MouseCase{"ReportIsNotTypedText",
                  "\x1b[<0;200;50M\x1b[<0;200;50mx",
                  {"click 199,49", "char 78"}}),
    test::CaseName);

} // namespace
} // namespace console
