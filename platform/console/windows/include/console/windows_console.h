// The Windows console as a display and an input source: frames written as
// cells into a screen buffer of the program's own (the user's buffer, with
// what it showed, comes back when the program ends), and the console's input
// records read as events.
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
    WindowsConsole(HANDLE input, DWORD inputMode, HANDLE shown, HANDLE screen, WORD normal);
    // Takes the window's size; true when it changed.
    bool TakeSize();
    struct Reader;
    // Turns the records the reader read into events.
    void TakeRecords();
    InputEvent Resized() const;

    HANDLE input_;
    DWORD inputMode_; // the mode to give back
    HANDLE shown_;    // the buffer shown before
    HANDLE screen_;   // the program's own
    WORD normal_;     // the colours of a cell without attributes
    int cols_ = 0, rows_ = 0;
    std::vector<InputEvent> pending_;
    bool inputEnded_ = false;
    std::shared_ptr<Reader> reader_; // and its thread's
};

} // namespace console
