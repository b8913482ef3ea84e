// Any bytes as what a terminal sends the program, read by the key decoder.
//
// Once as they are, in reads of any length with the escape delay passing
// between some of them: the events are well formed (a surrogate only in a
// pair, a key only with a virtual key code), and once the delay has passed
// nothing is held back any more.
//
// Then with every ESC left out, typed and pasted: whatever invalid bytes
// there are, every valid character arrives, in order, as a reference UTF-8
// decoder reads it (typed control characters as their keys, or dropped);
// nothing is lost after an invalid byte and nothing is made up.
//
// The first four bytes choose where the delay passes; the rest are the
// terminal's.
#include "fuzz_check.h"

#include "console/key_decoder.h"

#include <vector>

namespace {

using console::InputEvent;
using console::KeyDecoder;

KeyDecoder MakeDecoder(bool utf8) {
    return KeyDecoder([] { return KeyDecoder::Size{80, 24}; }, utf8);
}

void CheckWellFormed(const std::deque<InputEvent> &events) {
    for (size_t i = 0; i < events.size(); ++i) {
        const InputEvent &event = events[i];
        FUZZ_CHECK(
            (event.modifiers & ~(console::kModShift | console::kModCtrl | console::kModAlt)) == 0);
        if (event.kind == InputEvent::kKey)
            FUZZ_CHECK(event.vk != 0);
        if (event.kind != InputEvent::kChar)
            continue;
        if (event.ch >= 0xD800 && event.ch < 0xDC00) {
            FUZZ_CHECK(i + 1 < events.size() && events[i + 1].kind == InputEvent::kChar);
            FUZZ_CHECK(events[i + 1].ch >= 0xDC00 && events[i + 1].ch < 0xE000);
            ++i;
        } else {
            FUZZ_CHECK(event.ch < 0xDC00 || event.ch >= 0xE000);
        }
    }
}

// The characters of well-formed UTF-8 in the bytes, each invalid stretch
// left out: the byte sequences Unicode allows, and nothing else.
std::vector<char32_t> ValidCharacters(const std::string &bytes) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < bytes.size();) {
        const uint8_t b = uint8_t(bytes[i]);
        int need = 0;
        uint8_t low = 0x80, high = 0xBF;
        char32_t ch = b;
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        } else if (b >= 0xC2 && b <= 0xDF) {
            need = 1, ch = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2, ch = b & 0x0F;
            low = b == 0xE0 ? 0xA0 : 0x80, high = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3, ch = b & 0x07;
            low = b == 0xF0 ? 0x90 : 0x80, high = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            ++i;
            continue;
        }
        size_t j = i + 1;
        for (int k = 0; k < need; ++k, ++j) {
            const uint8_t c = j < bytes.size() ? uint8_t(bytes[j]) : 0;
            if (j >= bytes.size() || c < (k == 0 ? low : 0x80) || c > (k == 0 ? high : 0xBF))
                break;
            ch = ch << 6 | (c & 0x3F);
        }
        if (j == i + 1 + need) {
            out.push_back(ch);
            i = j;
        } else {
            i = j > i + 1 ? j : i + 1; // the maximal invalid start, then on
        }
    }
    return out;
}

// The events a character gives, typed or pasted, written as code points and
// negated virtual keys; U+FFFD is left out on both sides, since it is also
// what stands for an invalid stretch.
void Expect(char32_t ch, bool pasted, std::vector<long> *out) {
    if (ch == 0xFFFD)
        return;
    if (!pasted) {
        if (ch == '\t')
            return out->push_back(-long(VK_TAB));
        if (ch == '\r' || ch == '\n')
            return out->push_back(-long(VK_RETURN));
        if (ch == 0x08 || ch == 0x7F)
            return out->push_back(-long(VK_BACK));
        if (ch < 0x20 || (ch >= 0x80 && ch < 0xA0))
            return;
    }
    out->push_back(long(ch));
}

std::vector<long> Seen(const std::deque<InputEvent> &events) {
    std::vector<long> out;
    for (size_t i = 0; i < events.size(); ++i) {
        const InputEvent &event = events[i];
        if (event.kind == InputEvent::kKey) {
            out.push_back(-long(event.vk));
        } else if (event.kind == InputEvent::kChar && event.ch != 0xFFFD) {
            char32_t ch = event.ch;
            if (ch >= 0xD800 && ch < 0xDC00 && i + 1 < events.size())
                ch = 0x10000 + ((ch - 0xD800) << 10) + (events[++i].ch - 0xDC00);
            out.push_back(long(ch));
        }
    }
    return out;
}

void CheckEveryValidCharacterArrives(const std::string &text, bool pasted) {
    KeyDecoder decoder = MakeDecoder(true);
    std::deque<InputEvent> events;
    const std::string bytes = pasted ? "\x1b[200~" + text + "\x1b[201~" : text;
    for (char byte : bytes)
        decoder.Byte(uint8_t(byte), &events);
    decoder.Timeout(&events);
    std::vector<long> expected;
    for (char32_t ch : ValidCharacters(text))
        Expect(ch, pasted, &expected);
    FUZZ_CHECK(Seen(events) == expected);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::Bytes in(data, size);
    uint32_t delays = in.Take<uint32_t>();
    const std::string bytes(reinterpret_cast<const char *>(in.Rest()), in.RestSize());

    // As they come, the delay passing where the chooser says (a simple
    // generator over its bits, so that a change to it moves a few delays).
    for (bool utf8 : {true, false}) {
        KeyDecoder decoder = MakeDecoder(utf8);
        std::deque<InputEvent> events;
        uint32_t chooser = delays;
        for (char byte : bytes) {
            chooser = chooser * 1103515245u + 12345u;
            if (decoder.Waiting() && (chooser >> 24) < (delays & 0xFF)) {
                decoder.Timeout(&events);
                FUZZ_CHECK(!decoder.Waiting());
            }
            decoder.Byte(uint8_t(byte), &events);
        }
        decoder.Timeout(&events);
        FUZZ_CHECK(!decoder.Waiting());
        CheckWellFormed(events);
    }

    std::string text;
    for (char byte : bytes) {
        if (byte != '\x1b')
            text.push_back(byte);
    }
    CheckEveryValidCharacterArrives(text, false);
    CheckEveryValidCharacterArrives(text, true);
    return 0;
}
