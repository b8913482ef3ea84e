// The terminal display: the terminal's description is read from terminfo,
// its modes are set and its input is read here, and decoded into events;
// frames are written by the display itself, only the columns that changed
// since the last frame, in one write.
#pragma once

#include "console/console.h"
#include "console/frame_writer.h"
#include "console/key_decoder.h"
#include "console/screen_diff.h"
#include "console/terminfo_description.h"

#include <deque>
#include <memory>
#include <string>
#include <termios.h>
#include <vector>

namespace console {

class TerminalDisplay final : public DisplayOutput, public InputSource {
public:
    // Reads the description of terminal type `term`, puts the terminal on
    // standard input and output into the program's modes and starts the
    // screen; on failure says why in *error and returns null, the terminal
    // untouched. The terminal's reset bytes are handed to
    // terminal::SetResetSequence.
    static std::unique_ptr<TerminalDisplay> Open(const char *term, std::string *error);
    // Gives the terminal back as it was found.
    ~TerminalDisplay() override;

    int Cols() const override;
    int Rows() const override;
    void Present(const Frame &frame) override;
    InputEvent WaitEventFor(int timeoutMs) override;
    bool InputPending() override;

private:
    TerminalDisplay(std::unique_ptr<terminfo::Description> description, const termios &shellModes);
    // The program's modes and the screen's start: alternate screen, mouse
    // and paste reporting on.
    void Enter();
    // The screen ended and the modes the terminal had put back.
    void Leave();
    void ReadAvailable();
    // Before the terminal is given away: attributes off, cursor shown.
    void ResetCursorAndAttributes();
    // Draws the last frame again, whole, after the terminal was given away.
    void Redraw();
    // Ctrl-Z: the terminal given back, the process stopped, and on SIGCONT
    // the screen drawn again.
    void Suspend();

    // First: the writer's strings point into it.
    std::unique_ptr<terminfo::Description> description_;
    termios shellModes_;
    termios programModes_;
    KeyDecoder decoder_;
    std::deque<InputEvent> pending_;
    bool inputEnded_ = false;
    ShownScreen shown_;
    FrameWriter writer_;
    int caretCol_ = -1, caretRow_ = -1;
    KeyDecoder::Size size_; // as the terminal last said
    std::string pasteOn_;
    std::string pasteOff_;
    std::string mouseOn_;
    std::string mouseOff_;
};

} // namespace console
