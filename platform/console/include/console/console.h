// The console: the narrow interfaces between a program that draws cells (the
// window system, trelvik-rack watch) and what it runs on: a terminal described
// by terminfo, or an in-memory grid for tests. Windows
// paint a frame of cells, which the console's output shows, sending only what
// changed; the console's input delivers what the user does as events.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>
#include <utility>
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
//
// A trivial type, with no member initialisers, so that rows of cells are
// filled and copied as bytes rather than one cell at a time: a blank cell is
// kBlankCell (Cell{} is a zero character). Made with braces, a cell's
// unnamed members are zero.
struct Cell {
    char32_t ch;
    uint8_t attr;
    // No padding: every byte of a cell is a field, always set, so that rows
    // of cells are compared as bytes (and valgrind finds no undefined byte
    // in the comparison), at the cost of three spare bytes in each cell.
    uint8_t reserved[3];
    bool operator==(const Cell &) const = default;
};
static_assert(sizeof(Cell) == 8, "a cell has no padding");
static_assert(std::is_trivial_v<Cell>, "cells are copied as bytes");

// A cell of `ch` in `attr`, its spare bytes zero.
constexpr Cell MakeCell(char32_t ch, uint8_t attr = kAttrNormal) {
    return Cell{ch, attr, {}};
}
inline constexpr Cell kBlankCell = MakeCell(U' ');

// Sets `count` values from `first` on to `value` as bytes: the first one set,
// then those set so far copied after themselves, doubling.
template <class T> void FillByDoubling(T *first, size_t count, T value) {
    static_assert(std::is_trivially_copyable_v<T>);
    if (count == 0)
        return;
    first[0] = value;
    for (size_t done = 1; done < count;) {
        size_t n = std::min(done, count - done);
        std::memcpy(first + done, first, n * sizeof(T));
        done += n;
    }
}

// An allocator that leaves the elements a vector grows by unset, for rows of
// trivial values that are filled or copied as bytes right after; a grown
// vector's value-initialised elements would be set one at a time first.
template <class T> struct UnsetAllocator : std::allocator<T> {
    template <class U> struct rebind { using other = UnsetAllocator<U>; };
    UnsetAllocator() = default;
    template <class U> UnsetAllocator(const UnsetAllocator<U> &) {}
    template <class U> void construct(U *) noexcept { static_assert(std::is_trivial_v<U>); }
    template <class U, class... Args> void construct(U *at, Args &&...args) {
        ::new (static_cast<void *>(at)) U(std::forward<Args>(args)...);
    }
};

// Cells, row-major; grown unset.
using CellVector = std::vector<Cell, UnsetAllocator<Cell>>;

struct Frame {
    int cols = 0;
    int rows = 0;
    CellVector cells;  // row-major, cols * rows
    int caretCol = -1; // -1: no caret shown
    int caretRow = -1;
    // Rows that may have changed since this frame was last shown, one flag a
    // row, kept by whoever draws into it so that the display compares only
    // those; empty when not kept, and every row is compared.
    std::vector<uint8_t> changedRows;

    void Resize(int c, int r) {
        cols = c;
        rows = r;
        const size_t count = size_t(c) * size_t(r);
        cells.resize(count);
        FillByDoubling(cells.data(), count, kBlankCell);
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
