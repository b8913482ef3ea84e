// The Windows console as a display and an input source: frames drawn with
// virtual terminal sequences on the console's alternate screen where it
// takes them, otherwise written as cells into a screen buffer of the
// program's own (either way what the console showed comes back when the
// program ends); the console's input records read as events.
#pragma once

#include "console/console.h"

#include <memory>
#include <string>
#include <vector>

namespace console {

class WindowsConsole final : public DisplayOutput, public InputSource {
public:
    // Null, with why in *error, when standard input and output are no
    // console; the console is then untouched.
    static std::unique_ptr<WindowsConsole> Open(std::string *error);
    // Gives the console back as it was found.
    ~WindowsConsole() override;
    WindowsConsole(const WindowsConsole &) = delete;
    WindowsConsole &operator=(const WindowsConsole &) = delete;

    int Cols() const override { return cols_; }
    int Rows() const override { return rows_; }
    void Present(const Frame &frame) override;
    InputEvent WaitEventFor(int timeoutMs) override;
    bool InputPending() override;

private:
    WindowsConsole(HANDLE input, DWORD inputMode, HANDLE shown, HANDLE screen, WORD normal,
                   bool sequences);
    // Takes the window's size; true when it changed.
    bool TakeSize();
    struct Reader;
    void WriteText(const std::wstring &text);
    // The rows that changed since the last frame, as sequences.
    void PresentSequences(const Frame &frame);
    // Turns the records the reader read into events.
    void TakeRecords();
    InputEvent Resized() const;

    HANDLE input_;
    DWORD inputMode_;      // the mode to give back
    HANDLE shown_;         // the buffer shown before
    HANDLE screen_;        // the program's own, or the console's output drawn on with sequences
    DWORD outputMode_ = 0; // the output's mode to give back, with sequences
    std::vector<Cell> shownCells_;
    int shownCols_ = 0, shownRows_ = 0;
    WORD normal_;    // the colours of a cell without attributes
    bool sequences_; // drawn with virtual terminal sequences
    int cols_ = 0, rows_ = 0;
    std::vector<InputEvent> pending_;
    bool inputEnded_ = false;
    std::shared_ptr<Reader> reader_; // and its thread's
};

} // namespace console
