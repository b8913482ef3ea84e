// Turns the bytes a terminal sends into the window system's input events.
// The display hands the bytes over as they are read: every escape sequence
// is parsed here, whole, by the grammar terminals share (CSI, SS3, OSC and
// the other strings), so that no sequence, known or not, is ever taken for
// the Escape key and its tail for typed text. Pure: it holds only the state
// a partly read sequence needs, so it is tested as a table.
#pragma once

#include "console/console.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

namespace console {

class KeyDecoder {
public:
    struct Size {
        int cols = 0;
        int rows = 0;
    };
    // `screenSize` gives the screen's size after the terminal has reported
    // a resize. `utf8`: the terminal speaks UTF-8 (else one byte is one
    // character of the locale).
    explicit KeyDecoder(std::function<Size()> screenSize, bool utf8 = true);

    // One byte read from the terminal.
    void Byte(uint8_t byte, std::deque<InputEvent> *out);
    // The terminal has been resized (SIGWINCH).
    void Resized(std::deque<InputEvent> *out);
    // Nothing more came within the escape delay: what is held back ends
    // here. A lone ESC is the Escape key; ESC and one character is that
    // character with Alt; a sequence cut short means nothing.
    void Timeout(std::deque<InputEvent> *out);

    // Part of a sequence or of a character is held back, waiting for the
    // rest (or for Timeout()). A character cut short inside a paste is not:
    // its rest comes with the paste, however long that takes, and Timeout()
    // leaves it waiting.
    bool Waiting() const { return state_ != State::kGround || (utf8Need_ > 0 && !inPaste_); }
    // Between the terminal's paste markers every character is text.
    bool InPaste() const { return inPaste_; }

private:
    enum class State {
        kGround,
        kEscape,    // ESC seen
        kCsi,       // ESC [ ...
        kSs3,       // ESC O ...
        kLinuxFKey, // ESC [ [ : one letter follows
        kX10Mouse,  // ESC [ M : three bytes follow
        kString,    // ESC ] (and P, X, ^, _): up to BEL or ESC backslash
        kStringEsc, // ESC inside a string
    };

    void Ground(uint8_t byte, std::deque<InputEvent> *out);
    // A byte of a CSI or SS3 sequence before its final one: kept when it is
    // a parameter (from `lowest` to 0x3F).
    void ParameterByte(uint8_t byte, uint8_t lowest, std::deque<InputEvent> *out);
    void Character(char32_t ch, std::deque<InputEvent> *out);
    void PastedCharacter(char32_t ch, std::deque<InputEvent> *out);
    void AfterEscape(uint8_t byte, std::deque<InputEvent> *out);
    void CsiDone(uint8_t final, std::deque<InputEvent> *out);
    void Ss3Done(uint8_t final, std::deque<InputEvent> *out);
    void Mouse(int button, int col, int row, bool release, std::deque<InputEvent> *out);
    void Key(UINT vk, uint8_t modifiers, std::deque<InputEvent> *out);
    void ModifiedCharacter(char32_t ch, uint8_t modifiers, std::deque<InputEvent> *out);
    void Reset();

    std::function<Size()> screenSize_;
    bool utf8_;
    State state_ = State::kGround;
    bool altPrefix_ = false; // ESC ESC: the sequence that follows has Alt held
    std::string params_;     // a sequence's parameter and intermediate bytes
    size_t length_ = 0;      // bytes after the sequence's introducer
    uint8_t x10_[3] = {};
    // A UTF-8 character in progress.
    char32_t utf8Value_ = 0;
    int utf8Need_ = 0;
    char32_t utf8Min_ = 0;
    // A paste in progress, and how much of its end marker has been seen.
    bool inPaste_ = false;
    int endMarkerSeen_ = 0;
    // The left mouse button, pressed on a cell.
    bool pressed_ = false;
    int pressCol_ = 0;
    int pressRow_ = 0;
};

} // namespace console
