#include "console/key_decoder.h"

#include <cwchar>
#include <vector>

namespace console {

namespace {

// Sequences longer than this are still read to their end, but their
// parameters are not kept: no key has that many.
constexpr size_t kMaxParams = 32;

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kBel = 0x07;

InputEvent KeyEvent(UINT vk, uint8_t modifiers) {
    InputEvent event;
    event.kind = InputEvent::kKey;
    event.vk = vk;
    event.modifiers = modifiers;
    return event;
}

InputEvent CharEvent(char16_t unit, uint8_t modifiers) {
    InputEvent event;
    event.kind = InputEvent::kChar;
    event.ch = unit;
    event.modifiers = modifiers;
    return event;
}

// UTF-16 units of a code point: a pair above U+FFFF, U+FFFD for what is no
// character at all (a lone surrogate, beyond U+10FFFF).
void PushCodePoint(char32_t ch, uint8_t modifiers, std::deque<InputEvent> *out) {
    if ((ch >= 0xD800 && ch < 0xE000) || ch > 0x10FFFF)
        ch = 0xFFFD;
    if (ch >= 0x10000) {
        ch -= 0x10000;
        out->push_back(CharEvent(char16_t(0xD800 + (ch >> 10)), modifiers));
        out->push_back(CharEvent(char16_t(0xDC00 + (ch & 0x3FF)), modifiers));
    } else {
        out->push_back(CharEvent(char16_t(ch), modifiers));
    }
}

// The modifier parameter of xterm's key sequences: 1 plus a bit each for
// Shift (1), Alt (2), Ctrl (4) and Meta (8), which is taken for Alt.
uint8_t XtermModifiers(int parameter) {
    if (parameter < 2)
        return 0;
    int bits = parameter - 1;
    uint8_t out = 0;
    if (bits & 1)
        out |= kModShift;
    if (bits & (2 | 8))
        out |= kModAlt;
    if (bits & 4)
        out |= kModCtrl;
    return out;
}

// The keys of "CSI number ~" (and rxvt's "$", "^", "@" endings).
UINT TildeKey(int number) {
    switch (number) {
    case 1:
    case 7:
        return VK_HOME;
    case 2:
        return VK_INSERT;
    case 3:
        return VK_DELETE;
    case 4:
    case 8:
        return VK_END;
    case 5:
        return VK_PRIOR;
    case 6:
        return VK_NEXT;
    default:
        break;
    }
    // F1-F20 as xterm and the VT220 number them, with gaps between groups.
    static const int kFunctionKeys[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21,
                                        23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
    for (int i = 0; i < int(sizeof kFunctionKeys / sizeof kFunctionKeys[0]); ++i)
        if (kFunctionKeys[i] == number)
            return UINT(VK_F1 + i);
    return 0;
}

// The keys named by a sequence's final letter, after CSI or SS3.
UINT LetterKey(uint8_t final) {
    switch (final) {
    case 'A':
        return VK_UP;
    case 'B':
        return VK_DOWN;
    case 'C':
        return VK_RIGHT;
    case 'D':
        return VK_LEFT;
    case 'H':
        return VK_HOME;
    case 'F':
        return VK_END;
    case 'P':
        return VK_F1;
    case 'Q':
        return VK_F2;
    case 'R':
        return VK_F3;
    case 'S':
        return VK_F4;
    default:
        return 0;
    }
}

// rxvt's arrows with a modifier: lower-case letters (Shift after CSI, Ctrl
// after SS3).
UINT RxvtArrow(uint8_t final) {
    return final >= 'a' && final <= 'd' ? LetterKey(uint8_t(final - 'a' + 'A')) : 0;
}

constexpr char32_t kPasteEndMarker[] = {0x1B, '[', '2', '0', '1', '~'};
constexpr int kPasteEndLength = int(sizeof kPasteEndMarker / sizeof kPasteEndMarker[0]);

// The numbers of a sequence's parameters, "1;5" or "27;2;65"; an empty one
// is 0, and a sub-parameter (after ':') is left out.
std::vector<int> Numbers(const std::string &params) {
    std::vector<int> numbers(1, 0);
    bool sub = false;
    for (char c : params) {
        if (c == ';') {
            numbers.push_back(0);
            sub = false;
        } else if (c == ':') {
            sub = true;
        } else if (c >= '0' && c <= '9' && !sub && numbers.back() < 100000) {
            numbers.back() = numbers.back() * 10 + (c - '0');
        }
    }
    return numbers;
}

int NumberAt(const std::vector<int> &numbers, size_t i, int fallback) {
    return i < numbers.size() && numbers[i] != 0 ? numbers[i] : fallback;
}

} // namespace

KeyDecoder::KeyDecoder(std::function<Size()> screenSize, bool utf8)
    : screenSize_(std::move(screenSize)), utf8_(utf8) {}

void KeyDecoder::Reset() {
    state_ = State::kGround;
    altPrefix_ = false;
    params_.clear();
    length_ = 0;
}

void KeyDecoder::Resized(std::deque<InputEvent> *out) {
    InputEvent event;
    event.kind = InputEvent::kResize;
    Size size = screenSize_();
    event.cols = size.cols;
    event.rows = size.rows;
    out->push_back(event);
}

void KeyDecoder::Key(UINT vk, uint8_t modifiers, std::deque<InputEvent> *out) {
    if (altPrefix_)
        modifiers |= kModAlt;
    out->push_back(KeyEvent(vk, modifiers));
}

void KeyDecoder::Byte(uint8_t byte, std::deque<InputEvent> *out) {
    switch (state_) {
    case State::kGround:
        Ground(byte, out);
        return;
    case State::kEscape:
        AfterEscape(byte, out);
        return;
    case State::kCsi:
        ++length_;
        if (byte == '[' && length_ == 1) {
            state_ = State::kLinuxFKey;
        } else if (byte == 'M' && length_ == 1) {
            state_ = State::kX10Mouse;
            length_ = 0;
        } else if (byte == '$' || (byte >= 0x40 && byte <= 0x7E)) {
            // '$' is an intermediate byte by the grammar, but it ends rxvt's
            // Shift forms (ESC [ 3 $), and no key has it inside a sequence.
            CsiDone(byte, out);
        } else {
            ParameterByte(byte, 0x20, out); // parameters and intermediates
        }
        return;
    case State::kSs3:
        ++length_;
        if (byte >= 0x40 && byte <= 0x7E)
            Ss3Done(byte, out);
        else
            ParameterByte(byte, 0x30, out);
        return;
    case State::kLinuxFKey:
        // The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
        if (byte >= 'A' && byte <= 'E')
            Key(UINT(VK_F1 + (byte - 'A')), 0, out);
        Reset();
        return;
    case State::kX10Mouse:
        x10_[length_++] = byte;
        if (length_ == 3) {
            // Button, column and row, each plus 32; columns count from 1.
            int button = x10_[0] - 32;
            Reset();
            Mouse(button, x10_[1] - 33, x10_[2] - 33, (button & 3) == 3, out);
        }
        return;
    case State::kString:
        ++length_;
        if (byte == kBel)
            Reset();
        else if (byte == kEsc)
            state_ = State::kStringEsc;
        return;
    case State::kStringEsc:
        // ESC \ ends the string; ESC and anything else starts a sequence.
        Reset();
        if (byte != '\\') {
            state_ = State::kEscape;
            AfterEscape(byte, out);
        }
        return;
    }
}

void KeyDecoder::ParameterByte(uint8_t byte, uint8_t lowest, std::deque<InputEvent> *out) {
    if (byte >= lowest && byte <= 0x3F) {
        if (params_.size() < kMaxParams)
            params_.push_back(char(byte));
        return;
    }
    // Not part of a sequence: what came so far is dropped, and the byte is
    // read afresh (ESC starts a new sequence).
    Reset();
    Byte(byte, out);
}

void KeyDecoder::Ground(uint8_t byte, std::deque<InputEvent> *out) {
    if (!utf8_) {
        wint_t wide = byte < 0x80 ? wint_t(byte) : std::btowc(byte);
        char32_t ch = wide == WEOF ? U'\uFFFD' : char32_t(wide);
        if (ch == kEsc && !inPaste_)
            state_ = State::kEscape;
        else if (inPaste_)
            PastedCharacter(ch, out);
        else
            Character(ch, out);
        return;
    }
    char32_t ch = 0;
    if (utf8Need_ > 0) {
        if ((byte & 0xC0) == 0x80) {
            utf8Value_ = (utf8Value_ << 6) | (byte & 0x3F);
            if (--utf8Need_ > 0)
                return;
            ch = utf8Value_;
            // Too long a form, or a surrogate: not a character.
            if (ch < utf8Min_ || (ch >= 0xD800 && ch < 0xE000) || ch > 0x10FFFF)
                ch = 0xFFFD;
        } else {
            // Cut short: the bytes so far are one U+FFFD, and this byte
            // starts afresh.
            utf8Need_ = 0;
            if (inPaste_)
                PastedCharacter(0xFFFD, out);
            else
                Character(0xFFFD, out);
            Ground(byte, out);
            return;
        }
    } else if (byte < 0x80) {
        ch = byte;
    } else if (byte >= 0xC2 && byte <= 0xDF) {
        utf8Value_ = byte & 0x1F, utf8Need_ = 1, utf8Min_ = 0x80;
        return;
    } else if (byte >= 0xE0 && byte <= 0xEF) {
        utf8Value_ = byte & 0x0F, utf8Need_ = 2, utf8Min_ = 0x800;
        return;
    } else if (byte >= 0xF0 && byte <= 0xF4) {
        utf8Value_ = byte & 0x07, utf8Need_ = 3, utf8Min_ = 0x10000;
        return;
    } else {
        // A byte that starts no character: U+FFFD, and decoding goes on
        // with the next byte.
        ch = 0xFFFD;
    }
    if (inPaste_)
        PastedCharacter(ch, out);
    else if (ch == kEsc)
        state_ = State::kEscape;
    else
        Character(ch, out);
}

void KeyDecoder::Character(char32_t ch, std::deque<InputEvent> *out) {
    // A character after ESC (Alt+key with the terminal's "meta sends
    // escape") is that character with Alt held.
    uint8_t modifiers = altPrefix_ ? uint8_t(kModAlt) : uint8_t(0);
    altPrefix_ = false;
    switch (ch) {
    case '\t':
        out->push_back(KeyEvent(VK_TAB, modifiers));
        return;
    case '\r':
    case '\n':
        out->push_back(KeyEvent(VK_RETURN, modifiers));
        return;
    case 0x08:
    case 0x7F:
        out->push_back(KeyEvent(VK_BACK, modifiers));
        return;
    default:
        break;
    }
    // Other control characters typed (Ctrl plus a letter) have no meaning in
    // the dialog and are dropped; pasted ones are kept as text.
    if (ch < 0x20 || (ch >= 0x80 && ch < 0xA0))
        return;
    PushCodePoint(ch, modifiers, out);
}

void KeyDecoder::ModifiedCharacter(char32_t ch, uint8_t modifiers, std::deque<InputEvent> *out) {
    // Keys that type a control character are keys with their modifiers.
    switch (ch) {
    case '\t':
        Key(VK_TAB, modifiers, out);
        return;
    case '\r':
        Key(VK_RETURN, modifiers, out);
        return;
    case 0x1B:
        Key(VK_ESCAPE, modifiers, out);
        return;
    case 0x08:
    case 0x7F:
        Key(VK_BACK, modifiers, out);
        return;
    default:
        break;
    }
    // The character already tells Shift; Ctrl with a printable character
    // has no meaning in a dialog, as a typed control character has none.
    if (modifiers & kModCtrl)
        return;
    if (modifiers & kModAlt)
        altPrefix_ = true;
    Character(ch, out);
}

void KeyDecoder::AfterEscape(uint8_t byte, std::deque<InputEvent> *out) {
    params_.clear();
    length_ = 0;
    switch (byte) {
    case '[':
        state_ = State::kCsi;
        return;
    case 'O':
        state_ = State::kSs3;
        return;
    case ']': // OSC
    case 'P': // DCS
    case 'X': // SOS
    case '^': // PM
    case '_': // APC
        state_ = State::kString;
        params_.push_back(char(byte));
        return;
    case kEsc:
        // ESC ESC: Alt with what follows (Alt+Escape, or Alt with a key
        // that sends a sequence).
        altPrefix_ = true;
        return;
    default:
        break;
    }
    state_ = State::kGround;
    altPrefix_ = true;
    Ground(byte, out);
    if (utf8Need_ == 0)
        altPrefix_ = false;
}

void KeyDecoder::CsiDone(uint8_t final, std::deque<InputEvent> *out) {
    std::string params = params_;
    bool alt = altPrefix_;
    Reset();
    altPrefix_ = alt;
    if (!params.empty() && params[0] == '<') {
        // SGR mouse report: ESC [ < button ; column ; row, M pressed, m released.
        std::vector<int> n = Numbers(params.substr(1));
        if ((final == 'M' || final == 'm') && n.size() >= 3)
            Mouse(n[0], n[1] - 1, n[2] - 1, final == 'm', out);
        altPrefix_ = false;
        return;
    }
    // Other private parameters ('?', '>', '=') mark replies, not keys.
    if (!params.empty() && params[0] >= 0x3C && params[0] <= 0x3F) {
        altPrefix_ = false;
        return;
    }
    std::vector<int> n = Numbers(params);
    UINT vk = 0;
    uint8_t modifiers = 0;
    switch (final) {
    case '~':
        if (n[0] == 200) {
            inPaste_ = true;
            endMarkerSeen_ = 0;
            break;
        }
        if (n[0] == 27 && n.size() >= 3) {
            // xterm's modifyOtherKeys: ESC [ 27 ; modifiers ; code ~
            ModifiedCharacter(char32_t(n[2]), XtermModifiers(n[1]), out);
            break;
        }
        vk = TildeKey(n[0]);
        modifiers = XtermModifiers(NumberAt(n, 1, 1));
        break;
    case '$':
    case '^':
    case '@':
        // rxvt: "$" Shift, "^" Ctrl, "@" Ctrl+Shift.
        vk = TildeKey(n[0]);
        modifiers = final == '$' ? kModShift : final == '^' ? kModCtrl : kModCtrl | kModShift;
        break;
    case 'u':
        // ESC [ code ; modifiers u
        ModifiedCharacter(char32_t(n[0]), XtermModifiers(NumberAt(n, 1, 1)), out);
        break;
    case 'Z':
        vk = VK_TAB;
        modifiers = kModShift | XtermModifiers(NumberAt(n, 1, 1));
        break;
    case 'M':
        // urxvt's mouse report: ESC [ button ; column ; row M, each in decimal.
        if (n.size() >= 3)
            Mouse(n[0] - 32, n[1] - 1, n[2] - 1, ((n[0] - 32) & 3) == 3, out);
        break;
    default:
        if ((vk = RxvtArrow(final)) != 0) {
            modifiers = kModShift;
            break;
        }
        vk = LetterKey(final);
        modifiers = XtermModifiers(NumberAt(n, 1, 1));
        break;
    }
    if (vk != 0)
        Key(vk, modifiers, out);
    altPrefix_ = false;
}

void KeyDecoder::Ss3Done(uint8_t final, std::deque<InputEvent> *out) {
    // Old xterms put the modifier between SS3 and the letter: ESC O 5 A.
    std::vector<int> n = Numbers(params_);
    uint8_t modifiers = XtermModifiers(n.back());
    bool alt = altPrefix_;
    Reset();
    altPrefix_ = alt;
    UINT vk = 0;
    if (final == 'M') {
        vk = VK_RETURN; // the keypad's Enter
    } else if ((vk = RxvtArrow(final)) != 0) {
        modifiers = kModCtrl;
    } else if (final == 'X' || (final >= 'j' && final <= 'y')) {
        // The application keypad's characters.
        static const char kKeypad[] = "*+,-./0123456789";
        ModifiedCharacter(final == 'X' ? U'=' : char32_t(kKeypad[final - 'j']), modifiers, out);
    } else {
        vk = LetterKey(final);
    }
    if (vk != 0)
        Key(vk, modifiers, out);
    altPrefix_ = false;
}

void KeyDecoder::Timeout(std::deque<InputEvent> *out) {
    if (utf8Need_ > 0 && !inPaste_) {
        utf8Need_ = 0;
        Character(0xFFFD, out);
    }
    switch (state_) {
    case State::kEscape:
        // A lone ESC is the Escape key; ESC ESC is Alt+Escape.
        Key(VK_ESCAPE, 0, out);
        break;
    case State::kCsi:
    case State::kSs3:
    case State::kString:
        // ESC and a letter with nothing after it: Alt with that letter,
        // which the terminal sends the same way.
        if (length_ == 0) {
            static const char kIntroducers[] = {'[', 'O'};
            char ch = state_ == State::kString ? params_[0] : kIntroducers[state_ == State::kSs3];
            bool alt = true;
            Reset();
            altPrefix_ = alt;
            Character(char32_t(ch), out);
        }
        break;
    default:
        break;
    }
    Reset();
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
        PushCodePoint(kPasteEndMarker[i], 0, out);
    endMarkerSeen_ = 0;
    if (ch == kPasteEndMarker[0])
        endMarkerSeen_ = 1;
    else
        PushCodePoint(ch, 0, out);
}

void KeyDecoder::Mouse(int button, int col, int row, bool release, std::deque<InputEvent> *out) {
    // Motion (32), the wheel (64) and the extra buttons (128) click nothing;
    // Shift, Meta and Ctrl (4, 8, 16) do not change the button.
    if (button < 0 || (button & (32 | 64 | 128)))
        return;
    int which = button & 3;
    if (release || which == 3) {
        // A click is a press and a release on the same cell; a release
        // elsewhere ends a drag, which clicks nothing, as a push button's
        // click is cancelled when the pointer leaves it. The oldest reports
        // do not say which button was released.
        if (which != 0 && which != 3)
            return;
        if (pressed_ && col == pressCol_ && row == pressRow_) {
            InputEvent event;
            event.kind = InputEvent::kClick;
            event.col = col;
            event.row = row;
            out->push_back(event);
        }
        pressed_ = false;
        return;
    }
    if (which == 0) {
        pressed_ = true;
        pressCol_ = col;
        pressRow_ = row;
    }
}

} // namespace console
