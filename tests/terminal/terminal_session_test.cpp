// The demo program in a real terminal (a private tmux server): the screen is
// drawn, and however the program ends (Escape, a terminating signal, a fatal
// error inside the modal loop) the terminal is given back as it was: the
// same modes (stty -a), the alternate screen left, mouse and paste reporting
// off, the cursor shown. Started without a terminal, it says why in one line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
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

extern char **environ;

namespace {

const std::string kDemo = TERMINAL_DEMO_PATH;

std::string ReadFile(const std::string &path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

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

// Polls until `done` holds, for at most ten seconds.
bool WaitFor(const std::function<bool()> &done) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

// A private tmux server whose one 80 x 24 pane runs the demo from a script
// that records the terminal's modes before and after it, and its status.
class DemoInTmux {
public:
    explicit DemoInTmux(const std::string &demoEnv) {
        char dirTemplate[] = "/tmp/terminal-session-XXXXXX";
        dir_ = ::mkdtemp(dirTemplate);
        socket_ = "terminal-test-" + std::to_string(::getpid()) + "-" + std::to_string(++count_);
        std::ofstream(dir_ + "/run.sh")
            << "cd " << dir_
            << "\n"
            // Ctrl-C interrupts the whole foreground group: the script
            // survives it to report the demo's end.
            << "trap true INT\n"
            << "stty -a > before\n"
            << "LANG=C.UTF-8 " << demoEnv
            << " sh -c 'echo $$ > pid.tmp; mv pid.tmp pid; exec \"$0\"' " << kDemo << "\n"
            << "echo $? > status.tmp; mv status.tmp status\n"
            << "stty -a > after.tmp; mv after.tmp after\n"
            << "head -n 1 > pasted.tmp; mv pasted.tmp pasted\n"
            << "exec sleep 600\n";
        Tmux("new-session -d -x 80 -y 24 'sh " + dir_ + "/run.sh'");
    }
    ~DemoInTmux() {
        std::string socketPath = Tmux("display -p '#{socket_path}'");
        Tmux("kill-server");
        if (!socketPath.empty())
            ::unlink(socketPath.substr(0, socketPath.size() - 1).c_str());
        Shell("rm -rf " + dir_);
    }

    std::string Tmux(const std::string &args) {
        return Shell("tmux -L " + socket_ + " -f /dev/null " + args + " 2>/dev/null");
    }
    std::string Screen() { return Tmux("capture-pane -p"); }
    // The screen with its attributes as SGR sequences (capture-pane -e).
    std::string StyledRow(const std::string &label) {
        std::istringstream screen(Tmux("capture-pane -p -e"));
        for (std::string line; std::getline(screen, line);)
            if (line.find(label) != std::string::npos)
                return line;
        return "";
    }
    std::string Path(const std::string &name) { return dir_ + "/" + name; }
    std::string File(const std::string &name) { return ReadFile(Path(name)); }
    bool Exists(const std::string &name) {
        return ::access((dir_ + "/" + name).c_str(), F_OK) == 0;
    }
    std::string Flags() {
        return Tmux("display -p 'alternate_on=#{alternate_on} mouse=#{mouse_any_flag} "
                    "cursor=#{cursor_flag} keypad=#{keypad_flag} "
                    "cursor_keys=#{keypad_cursor_flag}'");
    }
    void Kill(int sig) { ::kill(std::stoi(File("pid")), sig); }

private:
    static inline int count_ = 0;
    std::string dir_;
    std::string socket_;
};

// Waits for the demo's dialog on the screen.
bool DemoShown(DemoInTmux &tmux) {
    return WaitFor([&] { return tmux.Exists("pid"); }) && WaitFor([&] {
               std::string screen = tmux.Screen();
               return screen.find("Terminal demo") != std::string::npos &&
                      screen.find("Write Safe ValueAO") != std::string::npos;
           });
}

struct Ending {
    const char *name;
    const char *env;  // for the demo
    const char *keys; // tmux send-keys arguments, or none
    int signal;       // sent to the demo, or 0
    int status;       // as the shell reports it
};

void PrintTo(const Ending &ending, std::ostream *out) {
    *out << ending.name;
}

class TerminalGivenBack : public testing::TestWithParam<Ending> {};

TEST_P(TerminalGivenBack, WhateverEndsTheProgram) {
    const Ending &ending = GetParam();
    DemoInTmux tmux(ending.env);
    ASSERT_TRUE(DemoShown(tmux)) << tmux.Screen();
    EXPECT_EQ(tmux.Tmux("display -p '#{alternate_on} #{mouse_any_flag}'"), "1 1\n");

    if (*ending.keys != '\0')
        tmux.Tmux(std::string("send-keys ") + ending.keys);
    if (ending.signal != 0)
        tmux.Kill(ending.signal);

    ASSERT_TRUE(WaitFor([&] { return tmux.Exists("status"); })) << tmux.Screen();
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

INSTANTIATE_TEST_SUITE_P(Endings, TerminalGivenBack,
                         testing::Values(Ending{"Escape", "", "Escape", 0, 2 /* IDCANCEL */},
                                         Ending{"SIGTERM", "", "", SIGTERM, 128 + SIGTERM},
                                         Ending{"InterruptKey", "", "C-c", 0, 128 + SIGINT},
                                         Ending{"SIGHUP", "", "", SIGHUP, 128 + SIGHUP},
                                         Ending{"SIGSEGV", "", "", SIGSEGV, 128 + SIGSEGV},
                                         Ending{"AbortInsideTheModalLoop", "TERMINAL_DEMO_ABORT=1",
                                                "Tab Tab Tab Space", 0, 128 + SIGABRT}),
                         [](const testing::TestParamInfo<Ending> &info) {
                             return std::string(info.param.name);
                         });

TEST(TerminalSession, LongPasteWithAnEscapeSequenceIsTextInTheField) {
    DemoInTmux tmux("");
    ASSERT_TRUE(DemoShown(tmux)) << tmux.Screen();
    tmux.Tmux("send-keys Tab Tab Tab Tab"); // to the value field, which keeps all
    std::string paste(99990, '7');
    paste += "\x1b[31mEND";
    std::string file = tmux.Path("paste");
    std::ofstream(file) << paste;
    tmux.Tmux("load-buffer -b long " + file);
    tmux.Tmux("paste-buffer -p -b long");
    // The field shows the end of the text: the ESC, drawn as a visible
    // character, has not reached the terminal as the start of a sequence.
    ASSERT_TRUE(WaitFor([&] { return tmux.Screen().find("[31mEND") != std::string::npos; }))
        << tmux.Screen();
    EXPECT_FALSE(tmux.Exists("status"));
    tmux.Tmux("send-keys Escape");
    ASSERT_TRUE(WaitFor([&] { return tmux.Exists("status"); }));
    EXPECT_EQ(tmux.File("status"), "2\n");
}

TEST(TerminalSession, TheFocusedFieldStandsOut) {
    DemoInTmux tmux("");
    ASSERT_TRUE(DemoShown(tmux)) << tmux.Screen();
    // The focused field: its text plain, the cells after it in reverse video.
    tmux.Tmux("send-keys 4 2");
    const std::string reverse = "\x1b[7m", underline = "\x1b[4m";
    ASSERT_TRUE(WaitFor([&] { return tmux.StyledRow("slot").find("42") != std::string::npos; }));
    EXPECT_NE(tmux.StyledRow("slot").find("   42" + reverse + "         "), std::string::npos)
        << tmux.StyledRow("slot");
    // The others are underlined, the text too; the focus moves with Tab.
    EXPECT_NE(tmux.StyledRow("Total Channel").find(underline + "            "), std::string::npos)
        << tmux.StyledRow("Total Channel");
    tmux.Tmux("send-keys Tab");
    EXPECT_TRUE(WaitFor([&] {
        return tmux.StyledRow("Total Channel").find(reverse + "            ") != std::string::npos;
    })) << tmux.StyledRow("Total Channel");
    EXPECT_NE(tmux.StyledRow("slot").find(underline + "42         "), std::string::npos)
        << tmux.StyledRow("slot");
    tmux.Tmux("send-keys Escape");
    ASSERT_TRUE(WaitFor([&] { return tmux.Exists("status"); }));
}

TEST(TerminalSession, MouseClickPressesAButton) {
    // With the test hook on, a clicked push button aborts the demo.
    DemoInTmux tmux("TERMINAL_DEMO_ABORT=1");
    ASSERT_TRUE(DemoShown(tmux)) << tmux.Screen();
    std::istringstream screen(tmux.Screen());
    int row = 0, col = -1;
    for (std::string line; std::getline(screen, line); ++row) {
        size_t at = line.find("Write AO");
        if (at != std::string::npos) {
            // Columns, not bytes: the frame's line drawing is UTF-8.
            col = 0;
            for (size_t i = 0; i < at; ++i)
                col += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
            break;
        }
    }
    ASSERT_GE(col, 0);
    // Press and release of the left button as xterm reports them (X10
    // encoding: button, column and row, each plus 32, one-based).
    auto report = [&](int button) {
        char hex[64];
        std::snprintf(hex, sizeof hex, " 1b 5b 4d %02x %02x %02x", 32 + button, 33 + col, 33 + row);
        return std::string(hex);
    };
    tmux.Tmux("send-keys -H" + report(0) + report(3));
    ASSERT_TRUE(WaitFor([&] { return tmux.Exists("status"); })) << tmux.Screen();
    EXPECT_EQ(tmux.File("status"), std::to_string(128 + SIGABRT) + "\n");
}

TEST(TerminalSession, ResizeRedrawsTheScreen) {
    DemoInTmux tmux("");
    ASSERT_TRUE(DemoShown(tmux)) << tmux.Screen();
    std::string before = tmux.Screen();
    tmux.Tmux("resize-window -x 100 -y 30");
    // A larger screen: the dialog stays where it was, drawn whole again, and
    // the new cells are blank.
    auto rows = [](const std::string &screen) {
        std::vector<std::string> out;
        std::istringstream in(screen);
        for (std::string line; std::getline(in, line);)
            out.push_back(line.substr(0, line.find_last_not_of(' ') + 1));
        while (!out.empty() && out.back().empty())
            out.pop_back();
        return out;
    };
    ASSERT_TRUE(WaitFor([&] { return tmux.Tmux("display -p '#{window_width}'") == "100\n"; }));
    EXPECT_TRUE(WaitFor([&] { return rows(tmux.Screen()) == rows(before); })) << tmux.Screen();
    tmux.Tmux("send-keys Escape");
    ASSERT_TRUE(WaitFor([&] { return tmux.Exists("status"); }));
}

// ---- Started without a terminal -------------------------------------------

struct Start {
    const char *name;
    bool stdinTty;
    bool stdoutTty;
    const char *term; // null: TERM unset
    const char *message;
};

void PrintTo(const Start &start, std::ostream *out) {
    *out << start.name;
}

class NoTerminal : public testing::TestWithParam<Start> {};

TEST_P(NoTerminal, SaysWhyInOneLineAndFails) {
    const Start &start = GetParam();
    int master = -1, slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    int errPipe[2], outPipe[2];
    ASSERT_EQ(::pipe(errPipe), 0);
    ASSERT_EQ(::pipe(outPipe), 0);
    int devNull = ::open("/dev/null", O_RDONLY);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, start.stdinTty ? slave : devNull, 0);
    posix_spawn_file_actions_adddup2(&actions, start.stdoutTty ? slave : outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    std::vector<std::string> env = {"LANG=C.UTF-8", "PATH=/usr/bin:/bin"};
    if (start.term != nullptr)
        env.push_back(std::string("TERM=") + start.term);
    std::vector<char *> envp;
    for (std::string &entry : env)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    char *argv[] = {const_cast<char *>(kDemo.c_str()), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(::posix_spawn(&pid, kDemo.c_str(), &actions, nullptr, argv, envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    ::close(slave);
    ::close(errPipe[1]);
    ::close(outPipe[1]);
    ::close(devNull);

    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    std::string err;
    char buffer[512];
    ssize_t n;
    while ((n = ::read(errPipe[0], buffer, sizeof buffer)) > 0)
        err.append(buffer, size_t(n));
    // Nothing may have been written to the terminal or the output.
    int flags = ::fcntl(master, F_GETFL);
    ::fcntl(master, F_SETFL, flags | O_NONBLOCK);
    EXPECT_LE(::read(master, buffer, sizeof buffer), 0);
    EXPECT_EQ(::read(outPipe[0], buffer, sizeof buffer), 0);
    ::close(master);
    ::close(errPipe[0]);
    ::close(outPipe[0]);

    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(err, std::string("terminal_demo: ") + start.message + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    Starts, NoTerminal,
    testing::Values(
        Start{"StdinNotATerminal", false, true, "xterm", "standard input is not a terminal"},
        Start{"StdoutNotATerminal", true, false, "xterm", "standard output is not a terminal"},
        Start{"TermUnset", true, true, nullptr, "TERM is not set"},
        Start{"TermUnknown", true, true, "no-such-terminal",
              "terminal type 'no-such-terminal' is unknown to terminfo"},
        Start{"TermCannotPlaceTheCursor", true, true, "dumb",
              "terminal type 'dumb' cannot place the cursor"}),
    [](const testing::TestParamInfo<Start> &info) { return std::string(info.param.name); });

} // namespace
