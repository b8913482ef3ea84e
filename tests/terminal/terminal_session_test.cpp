// The program itself (build/trelvik) in a real terminal, a private tmux
// server: however it ends (Escape, Enter in a field, the caption's [OK] and
// [×], Ctrl-C, a terminating signal, a crash) the terminal is given back as it
// was: the same modes (stty -a), the alternate screen left, mouse and paste
// reporting off, the cursor shown. Then what the screen shows of its dialog,
// another module library in libdiroro.so's place, and the refusals at start.
#include "temp_dir.h"
#include "test_case.h"
#include "file_text.h"
#include "utf8.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <pty.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using test::TempDir;

const std::string kProgram = TRELVIK_PATH;
const std::string kRackTool = TRELVIK_RACK_PATH;
const std::string kStandIn = STAND_IN_MODULES_PATH;
const std::string kUnreadableModes = UNREADABLE_MODES_PATH;
const std::string kDamagedResources = DAMAGED_RESOURCES_PATH;
const std::string kNoResources = NO_RESOURCES_PATH;
const std::string kLocateControl = std::string(PYTHON_PATH) + " " + LOCATE_CONTROL_PATH;

// Runs a shell command line and returns its standard output.
std::string Shell(const std::string &command) {
    std::string out;
    if (FILE *pipe = ::popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, n);
        ::pclose(pipe);
    }
    return out;
}

// Polls until `done` holds, for at most twenty seconds.
bool WaitFor(const std::function<bool()> &done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// Where a text is on the screen, in cells.
struct Cell {
    int col = -1, row = -1;
};

// A private tmux server whose one 80 x 24 pane runs the program from a script
// that records the terminal's modes before and after it, and its status. The
// rack's memory and the link's settings live in the test's directory.
class ProgramInTmux {
public:
    explicit ProgramInTmux(const std::string &programEnv = "") {
        socket_ = "trelvik-terminal-" + std::to_string(::getpid()) + "-" + std::to_string(++count_);
        std::ofstream(Path("run.sh"))
            << "cd " << dir_.path()
            << "\n"
            // Ctrl-C interrupts the whole foreground group: the script
            // survives it to report the program's end.
            << "trap true INT\n"
            << "stty -a > before\n"
            << "env -u TRELVIK_LINK LANG=C.UTF-8 XDG_STATE_HOME=" << Path("state")
            << " XDG_CONFIG_HOME="
            << Path("config")
            // A sanitized program checks that its runtime is loaded first;
            // a preloaded library comes before it.
            << " ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}verify_asan_link_order=0\" "
            << programEnv << " sh -c 'echo $$ > pid.tmp; mv pid.tmp pid; exec \"$0\"' " << kProgram
            << "\n"
            << "echo $? > status.tmp; mv status.tmp status\n"
            << "stty -a > after.tmp; mv after.tmp after\n"
            << "head -n 1 > pasted.tmp; mv pasted.tmp pasted\n"
            << "exec sleep 600\n";
        Tmux("new-session -d -x 80 -y 24 'sh " + Path("run.sh") + "'");
    }
    ~ProgramInTmux() {
        std::string socketPath = Tmux("display -p '#{socket_path}'");
        Tmux("kill-server");
        if (!socketPath.empty())
            ::unlink(socketPath.substr(0, socketPath.size() - 1).c_str());
    }

    std::string Tmux(const std::string &args) {
        return Shell("tmux -L " + socket_ + " -f /dev/null " + args + " 2>/dev/null");
    }
    std::string Screen() { return Tmux("capture-pane -p"); }
    bool Shows(const std::string &text) { return Screen().find(text) != std::string::npos; }
    bool WaitToShow(const std::string &text) {
        return WaitFor([&] { return Shows(text); });
    }
    // The first row holding the label, with its attributes as SGR sequences.
    std::string StyledRow(const std::string &label) {
        std::istringstream screen(Tmux("capture-pane -p -e"));
        for (std::string line; std::getline(screen, line);)
            if (line.find(label) != std::string::npos)
                return line;
        return "";
    }
    Cell Find(const std::string &text) {
        std::istringstream screen(Screen());
        int row = 0;
        for (std::string line; std::getline(screen, line); ++row) {
            size_t at = line.find(text);
            if (at == std::string::npos)
                continue;
            // Columns, not bytes: the frame's line drawing is UTF-8.
            return {int(test::DecodeUtf8(line.substr(0, at)).size()), row};
        }
        return {};
    }
    // The left button pressed on one cell and released on another (or the
    // same), as xterm reports them (X10 encoding: button, column and row,
    // each plus 32, one-based; a release is button 3).
    void PressAndRelease(Cell press, Cell release) {
        auto report = [&](int button, Cell at) {
            char hex[64];
            std::snprintf(hex, sizeof hex, " 1b 5b 4d %02x %02x %02x", 32 + button, 33 + at.col,
                          33 + at.row);
            return std::string(hex);
        };
        Tmux("send-keys -H" + report(0, press) + report(3, release));
    }
    void Click(Cell at) { PressAndRelease(at, at); }
    // The cell of a control found by its label, as the end-to-end scripts
    // find it ("field:LABEL[:N]" or "button:CAPTION", see locate_control.py);
    // col -1 when it is not on the screen.
    Cell Locate(const std::string &target) {
        std::istringstream found(Shell("tmux -L " + socket_ +
                                       " -f /dev/null capture-pane -e -p | " + kLocateControl +
                                       " '" + target + "'"));
        Cell at;
        if (!(found >> at.col >> at.row))
            return {};
        return at;
    }
    // Clicks the field found by its label and types the text into it.
    bool Fill(const std::string &label, const std::string &text) {
        Cell at = Locate("field:" + label);
        if (at.col < 0)
            return false;
        Click(at);
        if (!text.empty())
            Tmux("send-keys -l '" + text + "'");
        return true;
    }
    // Clicks `offset` cells into the first place the text is shown.
    bool ClickOn(const std::string &text, int offset = 1) {
        Cell at = Find(text);
        if (at.col < 0)
            return false;
        at.col += offset;
        Click(at);
        return true;
    }

    std::string Path(const std::string &name) const { return dir_.path() + "/" + name; }
    std::string File(const std::string &name) const { return test::ReadFile(Path(name)); }
    bool Exists(const std::string &name) const { return ::access(Path(name).c_str(), F_OK) == 0; }
    std::string Flags() {
        return Tmux("display -p 'alternate_on=#{alternate_on} mouse=#{mouse_any_flag} "
                    "cursor=#{cursor_flag} keypad=#{keypad_flag} "
                    "cursor_keys=#{keypad_cursor_flag}'");
    }
    void Kill(int sig) { ::kill(std::stoi(File("pid")), sig); }
    bool Ended() {
        return WaitFor([&] { return Exists("status"); });
    }

private:
    static inline int count_ = 0;
    TempDir dir_;
    std::string socket_;
};

// Waits for the program's dialog on the screen.
bool DialogShown(ProgramInTmux &tmux) {
    return WaitFor([&] { return tmux.Exists("pid"); }) && WaitFor([&] {
               return tmux.Shows(" Trelvik ") && tmux.Shows("Write Safe ValueAO") &&
                      tmux.Shows("Refresh WTD");
           });
}

// Slot 1, total 4, channel 1, each field reached by its label.
bool FillAddress(ProgramInTmux &tmux) {
    return tmux.Fill("slot", "1") && tmux.Fill("Total Channel", "4") &&
           tmux.Fill("which is written", "1");
}

// ---- However the program ends, the terminal is given back -----------------

struct Ending : test::Case {
    const char *env;   // for the program
    const char *keys;  // tmux send-keys arguments, or none
    const char *click; // text on the screen clicked one cell in, or none
    int signal;        // sent to the program, or 0
    int status;        // as the shell reports it
};

class TerminalGivenBack : public testing::TestWithParam<Ending> {};

TEST_P(TerminalGivenBack, WhateverEndsTheProgram) {
    const Ending &ending = GetParam();
    ProgramInTmux tmux(ending.env);
    ASSERT_TRUE(DialogShown(tmux)) << tmux.Screen();
    EXPECT_EQ(tmux.Tmux("display -p '#{alternate_on} #{mouse_any_flag}'"), "1 1\n");

    if (*ending.keys != '\0')
        tmux.Tmux(std::string("send-keys ") + ending.keys);
    if (*ending.click != '\0') {
        ASSERT_TRUE(tmux.ClickOn(ending.click)) << tmux.Screen();
    }
    if (ending.signal != 0)
        tmux.Kill(ending.signal);

    ASSERT_TRUE(tmux.Ended()) << tmux.Screen();
    EXPECT_EQ(tmux.File("status"), std::to_string(ending.status) + "\n");
    ASSERT_TRUE(WaitFor([&] { return tmux.Exists("after"); }));
    EXPECT_EQ(tmux.File("after"), tmux.File("before"));
    EXPECT_EQ(tmux.Flags(), "alternate_on=0 mouse=0 cursor=1 keypad=0 cursor_keys=0\n");
    // With bracketed paste still on, the terminal would wrap the paste in
    // ESC [ 200 ~ ... ESC [ 201 ~.
    tmux.Tmux("set-buffer -b probe abc");
    tmux.Tmux("paste-buffer -p -b probe");
    tmux.Tmux("send-keys Enter");
    ASSERT_TRUE(WaitFor([&] { return tmux.Exists("pasted"); }));
    EXPECT_EQ(tmux.File("pasted"), "abc\n");
}

// A crash inside the modal loop: a module library whose every call aborts, in
// libdiroro.so's place, and a button pressed.
const std::string kAbortingModules = "STAND_IN_MODULES_ABORT=1 LD_PRELOAD=" + kStandIn;

const Ending kEndings[] = {
    {"Escape", "", "Escape", "", 0, 0},
    {"EnterInAField", "", "Enter", "", 0, 0},
    {"CaptionOk", "", "", "[OK]", 0, 0},
    {"CaptionClose", "", "", "[×]", 0, 0},
    {"InterruptKey", "", "C-c", "", 0, 128 + SIGINT},
    {"SIGTERM", "", "", "", SIGTERM, 128 + SIGTERM},
    {"SIGHUP", "", "", "", SIGHUP, 128 + SIGHUP},
    {"SIGSEGV", "", "", "", SIGSEGV, 128 + SIGSEGV},
    // Every other signal whose default action ends the process.
    {"SIGQUIT", "", "", "", SIGQUIT, 128 + SIGQUIT},
    {"SIGPIPE", "", "", "", SIGPIPE, 128 + SIGPIPE},
    {"SIGUSR1", "", "", "", SIGUSR1, 128 + SIGUSR1},
    {"SIGUSR2", "", "", "", SIGUSR2, 128 + SIGUSR2},
    {"SIGALRM", "", "", "", SIGALRM, 128 + SIGALRM},
    {"SIGXCPU", "", "", "", SIGXCPU, 128 + SIGXCPU},
    {"SIGXFSZ", "", "", "", SIGXFSZ, 128 + SIGXFSZ},
    {"SIGVTALRM", "", "", "", SIGVTALRM, 128 + SIGVTALRM},
    {"SIGPROF", "", "", "", SIGPROF, 128 + SIGPROF},
    {"SIGTRAP", "", "", "", SIGTRAP, 128 + SIGTRAP},
    {"AbortInsideTheModalLoop", kAbortingModules.c_str(), "", "Write AO", 0, 128 + SIGABRT},
};

INSTANTIATE_TEST_SUITE_P(Endings, TerminalGivenBack, testing::ValuesIn(kEndings), test::CaseName);

// ---- The dialog on the screen ---------------------------------------------

TEST(TerminalSession, LongPasteWithAnEscapeSequenceIsTextInTheField) {
    ProgramInTmux tmux;
    ASSERT_TRUE(DialogShown(tmux)) << tmux.Screen();
    // Slot 1, total 4, channel 1, then the value field, which keeps all.
    ASSERT_TRUE(FillAddress(tmux)) << tmux.Screen();
    ASSERT_TRUE(tmux.Fill("AO Value(float)", "")) << tmux.Screen();
    // 99,998 characters whose number is 1 only when every zero arrived: a
    // character lost or doubled anywhere makes it a power of ten apart. The
    // number ends at the ESC.
    const int zeros = 99982;
    std::string paste = "1" + std::string(zeros, '0') + "e-" + std::to_string(zeros);
    paste += "\x1b[31mEND";
    ASSERT_EQ(paste.size(), 99998u);
    std::ofstream(tmux.Path("paste")) << paste;
    tmux.Tmux("load-buffer -b long " + tmux.Path("paste"));
    tmux.Tmux("paste-buffer -p -b long");
    // The field shows the end of the text: the ESC, drawn as a visible
    // character, has not reached the terminal as the start of a sequence.
    ASSERT_TRUE(tmux.WaitToShow("[31mEND")) << tmux.Screen();
    EXPECT_FALSE(tmux.Exists("status"));
    // Write AO, then Read AO.
    for (const char *button : {"button:Write AO", "button:Read AO"}) {
        Cell at = tmux.Locate(button);
        ASSERT_GE(at.col, 0) << button << "\n" << tmux.Screen();
        tmux.Click(at);
    }
    EXPECT_TRUE(tmux.WaitToShow("Read AO: 1.0000")) << tmux.Screen();
    tmux.Tmux("send-keys Escape");
    ASSERT_TRUE(tmux.Ended());
    EXPECT_EQ(tmux.File("status"), "0\n");
}

TEST(TerminalSession, TheFocusedFieldAndButtonStandOut) {
    ProgramInTmux tmux;
    ASSERT_TRUE(DialogShown(tmux)) << tmux.Screen();
    // The focused field: its text plain, the cells after it in reverse video.
    tmux.Tmux("send-keys 4 2");
    const std::string reverse = "\x1b[7m", underline = "\x1b[4m";
    ASSERT_TRUE(WaitFor([&] { return tmux.StyledRow("slot").find("42") != std::string::npos; }));
    EXPECT_NE(tmux.StyledRow("slot").find(" 42" + reverse + "   "), std::string::npos)
        << tmux.StyledRow("slot");
    // The others are underlined, the text too; the focus moves with Tab.
    EXPECT_NE(tmux.StyledRow("Total Channel").find(underline + "        "), std::string::npos)
        << tmux.StyledRow("Total Channel");
    tmux.Tmux("send-keys Tab");
    EXPECT_TRUE(WaitFor([&] {
        return tmux.StyledRow("Total Channel").find(reverse + "        ") != std::string::npos;
    })) << tmux.StyledRow("Total Channel");
    EXPECT_NE(tmux.StyledRow("slot").find(underline + "42  "), std::string::npos)
        << tmux.StyledRow("slot");
    // The focused button in reverse video, brackets and all; the one beside
    // it plain.
    auto writeAoReversed = [&] {
        return tmux.StyledRow("Write AO").find(reverse + "[  Write AO   ]") != std::string::npos;
    };
    EXPECT_FALSE(writeAoReversed()) << tmux.StyledRow("Write AO");
    // Tab, as the test is of the focus the keyboard moves (a mouse press
    // gives a button the focus without showing it): channel, then Write AO.
    tmux.Tmux("send-keys Tab Tab");
    EXPECT_TRUE(WaitFor(writeAoReversed)) << tmux.StyledRow("Write AO");
    EXPECT_EQ(tmux.StyledRow("Read AO").find(reverse + "[   Read AO   ]"), std::string::npos)
        << tmux.StyledRow("Read AO");
    tmux.Tmux("send-keys Escape");
    ASSERT_TRUE(tmux.Ended());
}

// Keys that send escape sequences, with and without modifiers, are keys:
// none of them ends the program as Escape would, and the field keeps its text.
TEST(TerminalSession, KeysWithModifiersAreNotEscape) {
    ProgramInTmux tmux;
    ASSERT_TRUE(DialogShown(tmux)) << tmux.Screen();
    tmux.Tmux("send-keys 4 2 C-Left C-Right S-Left M-x M-Left C-S-Home S-End F12 PPage "
              "NPage C-DC S-Up 7");
    // F20, which has no name in tmux, and a wheel report in SGR form.
    tmux.Tmux("send-keys -H 1b 5b 33 34 7e 1b 5b 3c 36 34 3b 31 3b 31 4d");
    ASSERT_TRUE(WaitFor([&] { return tmux.StyledRow("slot").find("427") != std::string::npos; }))
        << tmux.Screen();
    EXPECT_FALSE(tmux.Exists("status"));
    tmux.Tmux("send-keys Escape");
    ASSERT_TRUE(tmux.Ended());
}

// Ctrl-Z suspends the program as terminal programs are suspended: the
// terminal is given back to the shell, modes and all, and the job stops; on
// `fg` the dialog is drawn again, with what was typed.
TEST(TerminalSession, CtrlZSuspendsAndFgDrawsTheDialogAgain) {
    TempDir dir;
    const std::string socket = "trelvik-suspend-" + std::to_string(::getpid());
    auto tmux = [&](const std::string &args) {
        return Shell("tmux -L " + socket + " -f /dev/null " + args + " 2>/dev/null");
    };
    auto exists = [&](const std::string &name) {
        return ::access((dir.path() + "/" + name).c_str(), F_OK) == 0;
    };
    auto type = [&](const std::string &line) {
        tmux("send-keys -l '" + line + "'");
        tmux("send-keys Enter");
    };
    // An interactive shell, which runs the program as a job it can stop.
    tmux("new-session -d -x 80 -y 24 'cd " + dir.path() +
         " && env PS1=\"$ \" HOME=. bash --norc --noprofile -i'");
    ASSERT_TRUE(WaitFor([&] { return tmux("capture-pane -p").find("$") != std::string::npos; }));
    type("stty -a > before.tmp; mv before.tmp before");
    type("env -u TRELVIK_LINK XDG_STATE_HOME=$PWD/state XDG_CONFIG_HOME=$PWD/config LANG=C.UTF-8 " +
         kProgram);
    ASSERT_TRUE(WaitFor([&] {
        return tmux("capture-pane -p").find("Refresh WTD") != std::string::npos;
    })) << tmux("capture-pane -p");
    tmux("send-keys 4 2");
    ASSERT_TRUE(WaitFor([&] { return tmux("capture-pane -p").find("42") != std::string::npos; }));

    tmux("send-keys C-z");
    ASSERT_TRUE(WaitFor([&] {
        return tmux("capture-pane -p").find("Stopped") != std::string::npos;
    })) << tmux("capture-pane -p");
    EXPECT_EQ(tmux("display -p '#{alternate_on} #{mouse_any_flag} #{cursor_flag}'"), "0 0 1\n");
    type("stty -a > during.tmp; mv during.tmp during");
    ASSERT_TRUE(WaitFor([&] { return exists("during"); }));
    EXPECT_EQ(test::ReadFile(dir.path() + "/during"), test::ReadFile(dir.path() + "/before"));

    type("fg");
    EXPECT_TRUE(WaitFor([&] {
        std::string screen = tmux("capture-pane -p");
        return screen.find("Refresh WTD") != std::string::npos &&
               screen.find("42") != std::string::npos;
    })) << tmux("capture-pane -p");
    EXPECT_EQ(tmux("display -p '#{alternate_on} #{mouse_any_flag}'"), "1 1\n");
    tmux("send-keys Escape");
    ASSERT_TRUE(WaitFor([&] { return tmux("display -p '#{alternate_on}'") == "0\n"; }));
    type("echo $? > status.tmp; stty -a > after; mv status.tmp status");
    ASSERT_TRUE(WaitFor([&] { return exists("status"); })) << tmux("capture-pane -p");
    EXPECT_EQ(test::ReadFile(dir.path() + "/status"), "0\n");
    EXPECT_EQ(test::ReadFile(dir.path() + "/after"), test::ReadFile(dir.path() + "/before"));
    tmux("kill-server");
}

// With LANG=C the locale cannot show the frame's lines, the drop-down arrow
// or the close box: the frame is drawn with the terminal's line-drawing set
// (tmux shows those cells in its alternate character set, after SO), the
// rest in ASCII; nothing is drawn as "?".
TEST(TerminalSession, PlainCLocaleDrawsWithTheTerminalsLineDrawing) {
    ProgramInTmux tmux("LANG=C");
    ASSERT_TRUE(DialogShown(tmux)) << tmux.Screen();
    EXPECT_EQ(tmux.Screen().find('?'), std::string::npos) << tmux.Screen();
    EXPECT_TRUE(tmux.Shows("[OK] [x]")) << tmux.Screen();
    const std::string acsVerticalLine = "\x0ex";
    std::string slot = tmux.StyledRow("slot");
    size_t first = slot.find(acsVerticalLine);
    EXPECT_NE(first, std::string::npos) << slot;
    EXPECT_NE(slot.find(acsVerticalLine, first + 1), std::string::npos) << slot;
    EXPECT_NE(slot.find("v"), std::string::npos) << slot;
    tmux.Tmux("send-keys Escape");
    ASSERT_TRUE(tmux.Ended());
}

TEST(TerminalSession, MouseClickPressesAButton) {
    ProgramInTmux tmux;
    ASSERT_TRUE(DialogShown(tmux)) << tmux.Screen();
    // The fields are empty: slot 0, which holds no module.
    ASSERT_TRUE(tmux.ClickOn("Write AO"));
    EXPECT_TRUE(tmux.WaitToShow("Write AO error")) << tmux.Screen();
    tmux.Tmux("send-keys Enter");
    EXPECT_TRUE(WaitFor([&] { return !tmux.Shows("Write AO error"); })) << tmux.Screen();
    tmux.Tmux("send-keys Escape");
    ASSERT_TRUE(tmux.Ended());
    EXPECT_EQ(tmux.File("status"), "0\n");
}

// A press on a button and its release on the row below (on another button)
// click neither: the one click that follows brings up the one box.
TEST(TerminalSession, AReleaseOnAnotherRowClicksNothing) {
    ProgramInTmux tmux;
    ASSERT_TRUE(DialogShown(tmux)) << tmux.Screen();
    Cell press = tmux.Find("Write AO");
    ASSERT_GE(press.col, 0);
    press.col += 1;
    tmux.PressAndRelease(press, Cell{press.col, press.row + 1});
    tmux.Click(press);
    ASSERT_TRUE(tmux.WaitToShow("Write AO error")) << tmux.Screen();
    tmux.Tmux("send-keys Enter");
    EXPECT_TRUE(WaitFor([&] { return !tmux.Shows(" error"); })) << tmux.Screen();
    tmux.Tmux("send-keys Escape");
    ASSERT_TRUE(tmux.Ended());
    EXPECT_EQ(tmux.File("status"), "0\n");
}

// What the screen shows, wherever on it: its rows without the blank columns
// on their left that all share, without trailing blanks, and without blank
// rows above and below.
std::vector<std::string> Shown(const std::string &screen) {
    std::vector<std::string> rows;
    std::istringstream in(screen);
    for (std::string line; std::getline(in, line);)
        rows.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
    while (!rows.empty() && rows.back().empty())
        rows.pop_back();
    while (!rows.empty() && rows.front().empty())
        rows.erase(rows.begin());
    size_t margin = std::string::npos;
    for (const std::string &row : rows)
        if (!row.empty())
            margin = std::min(margin, row.find_first_not_of(' '));
    for (std::string &row : rows)
        row = row.substr(std::min(margin, row.size()));
    return rows;
}

TEST(TerminalSession, ResizeRedrawsTheScreen) {
    ProgramInTmux tmux;
    ASSERT_TRUE(DialogShown(tmux)) << tmux.Screen();
    std::string before = tmux.Screen();
    auto width = [&] { return tmux.Tmux("display -p '#{window_width}'"); };
    // Shrunk, the terminal drops the cells outside the window; grown again,
    // they come back only if the program draws them.
    // Too small for the dialog, the screen says so on one centred line.
    tmux.Tmux("resize-window -x 30 -y 10");
    ASSERT_TRUE(WaitFor([&] { return width() == "30\n"; }));
    EXPECT_TRUE(WaitFor([&] {
        return Shown(tmux.Screen()) == std::vector<std::string>{"Needs 62x23, has 30x10"};
    })) << tmux.Screen();
    tmux.Tmux("resize-window -x 100 -y 30");
    ASSERT_TRUE(WaitFor([&] { return width() == "100\n"; }));
    // The dialog drawn whole again, centred as it was; every other cell blank.
    EXPECT_TRUE(WaitFor([&] { return Shown(tmux.Screen()) == Shown(before); })) << tmux.Screen();
    Cell caption = tmux.Find(" Trelvik ");
    EXPECT_EQ(caption.col, (100 - 62) / 2);
    EXPECT_EQ(caption.row, (30 - 23) / 2);
    tmux.Tmux("send-keys Escape");
    ASSERT_TRUE(tmux.Ended());
}

// ---- The module library ----------------------------------------------------

struct StandIn : test::Case {
    std::string env;
};

class AnotherModuleLibrary : public testing::TestWithParam<StandIn> {};

// The stand-in answers every read with 7.25 and a timeout of 4321, which the
// simulated rack never holds at start; with it, even slot 0 answers.
TEST_P(AnotherModuleLibrary, TakesLibdiroroPlaceWithoutARebuild) {
    ProgramInTmux tmux(GetParam().env);
    ASSERT_TRUE(DialogShown(tmux)) << tmux.Screen();
    ASSERT_TRUE(tmux.ClickOn("Read AO"));
    EXPECT_TRUE(tmux.WaitToShow("Read AO: 7.2500")) << tmux.Screen();
    ASSERT_TRUE(tmux.ClickOn("Get WDT Config"));
    EXPECT_TRUE(tmux.WaitToShow("4321")) << tmux.Screen();
    tmux.Tmux("send-keys Escape");
    ASSERT_TRUE(tmux.Ended());
    EXPECT_EQ(tmux.File("status"), "0\n");
}

INSTANTIATE_TEST_SUITE_P(
    Loading, AnotherModuleLibrary,
    testing::Values(StandIn{"Preloaded", "LD_PRELOAD=" + kStandIn},
                    StandIn{"FoundOnTheLibraryPath",
                            "LD_LIBRARY_PATH=" +
                                std::filesystem::path(kStandIn).parent_path().string()}),
    test::CaseName);

TEST(TerminalSession, ARunningProgramReadsTheSettingsOfARackReset) {
    ProgramInTmux tmux;
    ASSERT_TRUE(DialogShown(tmux)) << tmux.Screen();
    // 2.5 as channel 1's power-on value in slot 1, stored in the rack's file.
    ASSERT_TRUE(FillAddress(tmux)) << tmux.Screen();
    ASSERT_TRUE(tmux.Fill("AO Value(float)", "2.5")) << tmux.Screen();
    ASSERT_TRUE(tmux.ClickOn("Write PowerOn ValueAO"));
    const std::string rackFile = tmux.Path("state/trelvik/rack.txt");
    ASSERT_TRUE(WaitFor([&] { return test::ReadFile(rackFile).find("2.5") != std::string::npos; }))
        << test::ReadFile(rackFile);

    std::string reset = Shell("XDG_STATE_HOME=" + tmux.Path("state") + " " + kRackTool +
                              " reset 2>&1; echo status $?");
    EXPECT_NE(reset.find("status 0"), std::string::npos) << reset;
    EXPECT_EQ(test::ReadFile(rackFile).find("2.5"), std::string::npos) << test::ReadFile(rackFile);

    // The modules' memory is the file's, whoever changed it last.
    ASSERT_TRUE(tmux.ClickOn("Read PowerOn ValueAO"));
    EXPECT_TRUE(tmux.WaitToShow("Read PowerOn ValueAO: 0.0000")) << tmux.Screen();
    tmux.Tmux("send-keys Escape");
    ASSERT_TRUE(tmux.Ended());
}

// ---- Refused at start ------------------------------------------------------

struct Start : test::Case {
    bool stdinTty;
    bool stdoutTty;
    const char *term;    // null: TERM unset
    std::string preload; // LD_PRELOAD, or empty
    const char *message;
};

struct Refusal {
    int status = -1;
    std::string err;
    bool wroteToTerminal = true;
    bool wroteToOutput = true;
};

// Runs the program with standard error on a pipe and standard input and
// output on a pseudo-terminal or not, as `start` says.
Refusal StartWithout(const Start &start, const std::string &program,
                     const std::vector<std::string> &args) {
    Refusal refusal;
    int master = -1, slave = -1;
    if (::openpty(&master, &slave, nullptr, nullptr, nullptr) != 0)
        return refusal;
    int errPipe[2], outPipe[2];
    if (::pipe(errPipe) != 0 || ::pipe(outPipe) != 0)
        return refusal;
    int devNull = ::open("/dev/null", O_RDONLY);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, start.stdinTty ? slave : devNull, 0);
    posix_spawn_file_actions_adddup2(&actions, start.stdoutTty ? slave : outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<std::string> env = {"LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
    if (start.term != nullptr)
        env.push_back(std::string("TERM=") + start.term);
    if (!start.preload.empty()) {
        env.push_back("LD_PRELOAD=" + start.preload);
        const char *asan = std::getenv("ASAN_OPTIONS");
        env.push_back(std::string("ASAN_OPTIONS=") + (asan ? std::string(asan) + ":" : "") +
                      "verify_asan_link_order=0");
    }
    std::vector<char *> envp;
    for (std::string &entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings = args;
    argStrings.insert(argStrings.begin(), program);
    std::vector<char *> argv;
    for (std::string &arg : argStrings)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(slave);
    ::close(errPipe[1]);
    ::close(outPipe[1]);
    ::close(devNull);

    if (spawned == 0 && ::waitpid(pid, &refusal.status, 0) == pid) {
        char buffer[512];
        ssize_t n;
        while ((n = ::read(errPipe[0], buffer, sizeof buffer)) > 0)
            refusal.err.append(buffer, size_t(n));
        // Nothing may have been written to the terminal or the output.
        int flags = ::fcntl(master, F_GETFL);
        ::fcntl(master, F_SETFL, flags | O_NONBLOCK);
        refusal.wroteToTerminal = ::read(master, buffer, sizeof buffer) > 0;
        refusal.wroteToOutput = ::read(outPipe[0], buffer, sizeof buffer) > 0;
    }
    ::close(master);
    ::close(errPipe[0]);
    ::close(outPipe[0]);
    return refusal;
}

void ExpectRefused(const Refusal &refusal, const std::string &message) {
    ASSERT_TRUE(WIFEXITED(refusal.status)) << refusal.status;
    EXPECT_EQ(WEXITSTATUS(refusal.status), 1);
    EXPECT_EQ(refusal.err, "trelvik: " + message + "\n");
    EXPECT_FALSE(refusal.wroteToTerminal);
    EXPECT_FALSE(refusal.wroteToOutput);
}

class RefusedAtStart : public testing::TestWithParam<Start> {};

TEST_P(RefusedAtStart, SaysWhyInOneLineAndFails) {
    ExpectRefused(StartWithout(GetParam(), kProgram, {}), GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Starts, RefusedAtStart,
    testing::Values(
        Start{"StdinNotATerminal", false, true, "xterm", "", "standard input is not a terminal"},
        Start{"StdoutNotATerminal", true, false, "xterm", "", "standard output is not a terminal"},
        Start{"TermUnset", true, true, nullptr, "", "TERM is not set"},
        Start{"TermUnknown", true, true, "no-such-terminal", "",
              "terminal type 'no-such-terminal' is unknown to terminfo"},
        Start{"TermCannotPlaceTheCursor", true, true, "dumb", "",
              "terminal type 'dumb' cannot place the cursor"},
        Start{"TerminalModesUnreadable", true, true, "xterm", kUnreadableModes,
              "cannot read the terminal's modes"}),
    test::CaseName);

// A machine with no terminfo database (tests/terminal/without_terminfo.cpp).
TEST(RefusedAtStart, NoTerminfoDatabase) {
    const std::string without = WITHOUT_TERMINFO_PATH;
    if (Shell(without + " /bin/true >/dev/null 2>&1 && echo yes") != "yes\n")
        GTEST_SKIP() << "this machine gives no mount namespace in which the terminfo database "
                        "could be taken away";
    Start start{"NoTerminfoDatabase", true, true, "xterm", "", ""};
    ExpectRefused(StartWithout(start, without, {kProgram}),
                  "the terminfo database cannot be found");
}

// ---- Arguments ---------------------------------------------------------------

struct Arguments : test::Case {
    std::string program;
    std::string args; // as the shell reads them
    int status;
    std::string out;
    std::string err;
};

class CommandLine : public testing::TestWithParam<Arguments> {};

// Answered before anything else, with no terminal needed: standard input
// and output are not one here.
TEST_P(CommandLine, HelpAndVersionPrintAndAnythingElseIsAUsageError) {
    const Arguments &arguments = GetParam();
    TempDir dir;
    std::string err = dir.path() + "/err";
    std::string out =
        Shell(arguments.program + " " + arguments.args + " </dev/null 2>" + err + "; echo $?");
    EXPECT_EQ(out, arguments.out + std::to_string(arguments.status) + "\n");
    EXPECT_EQ(test::ReadFile(err), arguments.err);
}

const std::string kUsage = "usage: trelvik [--help | --version]\n";

INSTANTIATE_TEST_SUITE_P(
    Arguments, CommandLine,
    testing::Values(
        Arguments{"Help", kProgram, "--help", 0,
                  "Usage: trelvik [--help | --version]\n"
                  "Shows the program's dialog in this terminal until it is closed.\n\n"
                  "  --help     print this help and exit\n"
                  "  --version  print the program's version and exit\n"
                  "\n"
                  "The modules are reached over the link that TRELVIK_LINK names; else over\n"
                  "the one on the first line of $XDG_CONFIG_HOME/trelvik/link (default\n"
                  "~/.config/trelvik/link) that is not a comment; else, when there is no link\n"
                  "file, the built-in rack. A link file that names no link is refused, and\n"
                  "every command then fails. `trelvik-rack link` prints the link in effect.\n"
                  "Why a command failed is in the trace, $XDG_STATE_HOME/trelvik/trace.log\n"
                  "(default ~/.local/state/trelvik/trace.log; TRELVIK_TRACE=PATH puts it\n"
                  "elsewhere): `trelvik-rack log` prints it.\n",
                  ""},
        Arguments{"VersionFromTheVersionResource", kProgram, "--version", 0, "trelvik 1.0.0.1\n",
                  ""},
        Arguments{"UnknownOption", kProgram, "-x", 2, "",
                  "trelvik: unknown argument '-x'; " + kUsage},
        Arguments{"Operand", kProgram, "slot1", 2, "",
                  "trelvik: unknown argument 'slot1'; " + kUsage},
        Arguments{"EmptyArgument", kProgram, "''", 2, "",
                  "trelvik: unknown argument ''; " + kUsage},
        Arguments{"OneTooMany", kProgram, "--help --version", 2, "",
                  "trelvik: unknown argument '--version'; " + kUsage},
        Arguments{"NoVersionResource", kNoResources, "--version", 1, "",
                  "no_resources: the program has no version resource\n"},
        Arguments{"DamagedResources", kDamagedResources, "", 1, "",
                  "damaged_resources: the program's resources cannot be read: resource image: "
                  "truncated header (record at offset 0)\n"}),
    test::CaseName);

} // namespace
