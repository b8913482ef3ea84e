// The terminal display: curses sets the terminal up and reads its input,
// which is decoded into events; frames are written by the display itself,
// only the columns that changed since the last frame, in one write.
#pragma once

#include "console/console.h"
#include "console/frame_writer.h"
#include "console/key_decoder.h"
#include "console/screen_diff.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

struct screen;
struct _win_st;

namespace console {

class NcursesDisplay final : public DisplayOutput, public InputSource {
public:
    // Starts curses for terminal type `term` on standard input and output and
    // sets up its modes; on failure says why in *error and returns null. The
    // terminal's reset bytes are handed to terminal::SetResetSequence.
    static std::unique_ptr<NcursesDisplay> Open(const char *term, std::string *error);
    // Gives the terminal back as it was found.
    ~NcursesDisplay() override;

    int Cols() const override;
    int Rows() const override;
    void Present(const Frame &frame) override;
    InputEvent WaitEventFor(int timeoutMs) override;
    bool InputPending() override;

private:
    NcursesDisplay(screen *screen, _win_st *input);
    void SetUpModes();
    void ReadAvailable();
    // Before the terminal is given away: attributes off, cursor shown.
    void ResetCursorAndAttributes();
    // Draws the last frame again, whole, after the terminal was given away.
    void Redraw();
    // Ctrl-Z: the terminal given back, the process stopped, and on SIGCONT
    // the screen drawn again.
    void Suspend();

    screen *screen_;
    _win_st *input_; // a window only read from, so that reading never refreshes
    KeyDecoder decoder_;
    std::deque<InputEvent> pending_;
    bool inputEnded_ = false;
    ShownScreen shown_;
    FrameWriter writer_;
    int caretCol_ = -1, caretRow_ = -1;
    KeyDecoder::Size size_; // as the terminal last said
    std::string pasteOn_;
    std::string pasteOff_;
};

} // namespace console
