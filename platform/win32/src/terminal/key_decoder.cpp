#include "terminal/key_decoder.h"

#include "terminal/curses_wide.h"

namespace win32 {

namespace {

InputEvent KeyEvent(UINT vk, bool shift = false) {
    InputEvent event;
    event.kind = InputEvent::kKey;
    event.vk = vk;
    event.shift = shift;
    return event;
}

InputEvent CharEvent(char16_t unit) {
    InputEvent event;
    event.kind = InputEvent::kChar;
    event.ch = unit;
    return event;
}

// UTF-16 units of a code point: a pair above U+FFFF, U+FFFD for what is no
// character at all (a lone surrogate, beyond U+10FFFF).
void PushCodePoint(char32_t ch, std::deque<InputEvent> *out) {
    if ((ch >= 0xD800 && ch < 0xE000) || ch > 0x10FFFF)
        ch = 0xFFFD;
    if (ch >= 0x10000) {
        ch -= 0x10000;
        out->push_back(CharEvent(char16_t(0xD800 + (ch >> 10))));
        out->push_back(CharEvent(char16_t(0xDC00 + (ch & 0x3FF))));
    } else {
        out->push_back(CharEvent(char16_t(ch)));
    }
}

// Key codes that stand for a virtual key, and whether Shift was held.
struct KeyCodeMapping {
    int code;
    UINT vk;
    bool shift;
};
const KeyCodeMapping kKeyCodes[] = {
    {KEY_BTAB, VK_TAB, true},     {KEY_ENTER, VK_RETURN, false}, {KEY_BACKSPACE, VK_BACK, false},
    {KEY_DC, VK_DELETE, false},   {KEY_SDC, VK_DELETE, true},    {KEY_IC, VK_INSERT, false},
    {KEY_LEFT, VK_LEFT, false},   {KEY_RIGHT, VK_RIGHT, false},  {KEY_UP, VK_UP, false},
    {KEY_DOWN, VK_DOWN, false},   {KEY_SLEFT, VK_LEFT, true},    {KEY_SRIGHT, VK_RIGHT, true},
    {KEY_SR, VK_UP, true},        {KEY_SF, VK_DOWN, true},       {KEY_HOME, VK_HOME, false},
    {KEY_END, VK_END, false},     {KEY_SHOME, VK_HOME, true},    {KEY_SEND, VK_END, true},
    {KEY_PPAGE, VK_PRIOR, false}, {KEY_NPAGE, VK_NEXT, false},   {KEY_F(4), VK_F4, false},
};

constexpr char32_t kPasteEndMarker[] = {0x1B, '[', '2', '0', '1', '~'};
constexpr int kPasteEndLength = int(sizeof kPasteEndMarker / sizeof kPasteEndMarker[0]);

} // namespace

KeyDecoder::KeyDecoder(std::function<Size()> screenSize) : screenSize_(std::move(screenSize)) {}

void KeyDecoder::SetPasteKeys(int startCode, int endCode) {
    pasteStartCode_ = startCode;
    pasteEndCode_ = endCode;
}

void KeyDecoder::Key(int status, uint32_t value, std::deque<InputEvent> *out) {
    if (status == OK) {
        if (inPaste_)
            PastedCharacter(value, out);
        else
            Character(value, out);
        return;
    }
    if (status != KEY_CODE_YES)
        return;
    int code = int(value);
    if (code == KEY_RESIZE) {
        InputEvent event;
        event.kind = InputEvent::kResize;
        Size size = screenSize_();
        event.cols = size.cols;
        event.rows = size.rows;
        out->push_back(event);
        return;
    }
    if (code == pasteStartCode_) {
        inPaste_ = true;
        endMarkerSeen_ = 0;
        return;
    }
    if (code == pasteEndCode_) {
        inPaste_ = false;
        return;
    }
    for (const KeyCodeMapping &mapping : kKeyCodes) {
        if (mapping.code == code) {
            out->push_back(KeyEvent(mapping.vk, mapping.shift));
            return;
        }
    }
    // Other keys (function keys, keypad extras) mean nothing to a dialog.
}

void KeyDecoder::Character(char32_t ch, std::deque<InputEvent> *out) {
    switch (ch) {
    case '\t':
        out->push_back(KeyEvent(VK_TAB));
        return;
    case '\r':
    case '\n':
        out->push_back(KeyEvent(VK_RETURN));
        return;
    case 0x1B:
        // Curses has waited ESCDELAY for the rest of a sequence: a lone Escape.
        out->push_back(KeyEvent(VK_ESCAPE));
        return;
    case 0x08:
    case 0x7F:
        out->push_back(KeyEvent(VK_BACK));
        return;
    default:
        break;
    }
    // Other control characters typed (Ctrl plus a letter) have no meaning in
    // the dialog and are dropped; pasted ones are kept as text.
    if (ch < 0x20 || (ch >= 0x80 && ch < 0xA0))
        return;
    PushCodePoint(ch, out);
}

void KeyDecoder::PastedCharacter(char32_t ch, std::deque<InputEvent> *out) {
    if (ch == kPasteEndMarker[endMarkerSeen_]) {
        if (++endMarkerSeen_ == kPasteEndLength) {
            inPaste_ = false;
            endMarkerSeen_ = 0;
        }
        return;
    }
    // Not the end marker after all: what was held back is pasted text. The
    // marker's only ESC is its first character, so `ch` may start it anew.
    for (int i = 0; i < endMarkerSeen_; ++i)
        PushCodePoint(kPasteEndMarker[i], out);
    endMarkerSeen_ = 0;
    if (ch == kPasteEndMarker[0])
        endMarkerSeen_ = 1;
    else
        PushCodePoint(ch, out);
}

void KeyDecoder::Mouse(int col, int row, uint64_t buttons, std::deque<InputEvent> *out) {
    auto click = [&](int c, int r) {
        InputEvent event;
        event.kind = InputEvent::kClick;
        event.col = c;
        event.row = r;
        out->push_back(event);
    };
    if (buttons & (BUTTON1_CLICKED | BUTTON1_DOUBLE_CLICKED | BUTTON1_TRIPLE_CLICKED)) {
        pressed_ = false;
        click(col, row);
        return;
    }
    if (buttons & BUTTON1_PRESSED) {
        pressed_ = true;
        pressCol_ = col;
        pressRow_ = row;
        return;
    }
    if (buttons & BUTTON1_RELEASED) {
        // A click is a press and a release on the same cell; a release
        // elsewhere ends a drag, which clicks nothing, as a push button's
        // click is cancelled when the pointer leaves it.
        if (pressed_ && col == pressCol_ && row == pressRow_)
            click(col, row);
        pressed_ = false;
    }
}

} // namespace win32
