// The console: the narrow interfaces between a program that draws cells (the
// window system, trelvik-rack watch) and what it runs on: a terminal described
// by terminfo, or an in-memory grid for tests. Windows
// paint a frame of cells, which the console's output shows, sending only what
// changed; the console's input delivers what the user does as events.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace console {

enum CellAttr : uint8_t {
    kAttrNormal = 0,
    kAttrReverse = 1 << 0, // captions, focused or pressed buttons, a focused field's free cells
    kAttrBold = 1 << 1,
    kAttrUnderline = 1 << 2,
    kAttrDim = 1 << 3,
};

// One character cell. `ch` is a printable code point: the window system
// replaces control characters before they reach a cell.
struct Cell {
    char32_t ch = U' ';
    uint8_t attr = kAttrNormal;
    // No padding: every byte of a cell is a field, always set, so that rows
    // of cells are compared as bytes (and valgrind finds no undefined byte
    // in the comparison), at the cost of three spare bytes in each cell.
    uint8_t reserved[3] = {};
    bool operator==(const Cell &) const = default;
};
static_assert(sizeof(Cell) == 8, "a cell has no padding");

struct Frame {
    int cols = 0;
    int rows = 0;
    std::vector<Cell> cells; // row-major, cols * rows
    int caretCol = -1;       // -1: no caret shown
    int caretRow = -1;
    // Rows that may have changed since this frame was last shown, one flag a
    // row, kept by whoever draws into it so that the display compares only
    // those; empty when not kept, and every row is compared.
    std::vector<uint8_t> changedRows;

    void Resize(int c, int r) {
        cols = c;
        rows = r;
        cells.assign(size_t(c) * size_t(r), Cell{});
        changedRows.clear();
    }
    Cell &At(int c, int r) { return cells[size_t(r) * size_t(cols) + size_t(c)]; }
    const Cell &At(int c, int r) const { return cells[size_t(r) * size_t(cols) + size_t(c)]; }
};

// The modifier keys held with a key or a typed character.
enum KeyModifier : uint8_t {
    kModShift = 1 << 0,
    kModCtrl = 1 << 1,
    kModAlt = 1 << 2,
};

struct InputEvent {
    enum Kind {
        kKey,    // a non-character key: vk (VK_TAB, VK_LEFT, ...), modifiers
        kChar,   // a typed character: ch (one UTF-16 unit; a pair comes as two
                 // events), modifiers (Alt only: the character says Shift)
        kClick,  // left button pressed and released at col, row
        kResize, // the screen is now cols x rows
        kWake,   // the wait ended with no input; the queues are looked at again
        kQuit,   // no more input will come (end of script, hang-up, terminating signal)
    };
    Kind kind = kQuit;
    UINT vk = 0;
    uint8_t modifiers = 0; // KeyModifier bits
    char16_t ch = 0;
    int col = 0, row = 0;
    int cols = 0, rows = 0;
};

// Where frames are shown.
class DisplayOutput {
public:
    virtual ~DisplayOutput() = default;
    virtual int Cols() const = 0;
    virtual int Rows() const = 0;
    // Shows `frame`, which has the display's current size.
    virtual void Present(const Frame &frame) = 0;
};

// Where input comes from.
class InputSource {
public:
    virtual ~InputSource() = default;
    // Blocks until the next input event, or for at most `timeoutMs`
    // milliseconds (negative: no limit), after which it returns kWake: what
    // a timer or a screen that refreshes on its own is built on.
    virtual InputEvent WaitEventFor(int timeoutMs) = 0;
    InputEvent WaitEvent() { return WaitEventFor(-1); }
    // True when an event is ready, so that a burst of input (a paste) is taken
    // whole before the next frame is composed.
    virtual bool InputPending() = 0;
};

// The console the window system runs on, set once at start-up by the entry
// point (terminal) or by host::UseHeadlessScreen (tests). One object may be
// both halves.
DisplayOutput &CurrentOutput();
InputSource &CurrentInput();
void SetConsole(std::shared_ptr<DisplayOutput> output, std::shared_ptr<InputSource> input);

} // namespace console
