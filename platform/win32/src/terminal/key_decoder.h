// Turns what curses reads, get_wch's results and getmouse's reports, into the
// window system's input events. Pure: it holds only the little state input
// needs (a bracketed paste in progress, how much of its end marker has been
// seen, a pressed mouse button), so it is tested as a table.
#pragma once

#include "display/display.h"

#include <cstdint>
#include <deque>
#include <functional>

namespace win32 {

class KeyDecoder {
public:
    struct Size {
        int cols = 0;
        int rows = 0;
    };
    // `screenSize` gives the screen's size after curses has reported a resize.
    explicit KeyDecoder(std::function<Size()> screenSize);

    // The key codes curses was taught for the terminal's paste start and end
    // markers (ESC [ 200 ~ and ESC [ 201 ~).
    void SetPasteKeys(int startCode, int endCode);

    // One get_wch result: `status` OK with a character in `value`, or
    // KEY_CODE_YES with a key code; anything else is ignored. KEY_MOUSE is
    // handled by Mouse() with the report getmouse gives for it.
    void Key(int status, uint32_t value, std::deque<InputEvent> *out);

    // One getmouse report: cell and button state (mmask_t bits).
    void Mouse(int col, int row, uint64_t buttons, std::deque<InputEvent> *out);

    // Between the paste markers every character is text. Curses must then
    // pass bytes through untouched (keypad off), so that an escape sequence
    // in the pasted text is not taken for a key; the end marker is matched
    // here.
    bool InPaste() const { return inPaste_; }

private:
    void Character(char32_t ch, std::deque<InputEvent> *out);
    void PastedCharacter(char32_t ch, std::deque<InputEvent> *out);

    std::function<Size()> screenSize_;
    int pasteStartCode_ = -1;
    int pasteEndCode_ = -1;
    bool inPaste_ = false;
    int endMarkerSeen_ = 0; // characters of ESC [ 2 0 1 ~ matched so far
    bool pressed_ = false;
    int pressCol_ = 0;
    int pressRow_ = 0;
};

} // namespace win32
