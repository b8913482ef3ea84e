// The terminal's description as the console reads it, and its strings with
// their parameters put in, beside the terminfo library's own reading
// (setupterm, tigetstr, tiparm) of the same entries on this machine.
#include "console/terminfo_description.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <unistd.h>
// Last: it defines terminfo names as macros.
#define NCURSES_NOMACROS
#include <term.h>

namespace console::terminfo {
namespace {

std::string Text(const char *s) {
    return s == nullptr || s == reinterpret_cast<char *>(-1) ? "(none)" : s;
}

struct Named {
    StringCap cap;
    const char *name;
};
constexpr Named kStrings[] = {
    {kChangeScrollRegion, "csr"},
    {kClearScreen, "clear"},
    {kCursorAddress, "cup"},
    {kCursorInvisible, "civis"},
    {kCursorNormal, "cnorm"},
    {kEnterAltCharsetMode, "smacs"},
    {kEnterBoldMode, "bold"},
    {kEnterCaMode, "smcup"},
    {kEnterDimMode, "dim"},
    {kEnterReverseMode, "rev"},
    {kEnterUnderlineMode, "smul"},
    {kExitAltCharsetMode, "rmacs"},
    {kExitAttributeMode, "sgr0"},
    {kExitCaMode, "rmcup"},
    {kExitInsertMode, "rmir"},
    {kKeypadLocal, "rmkx"},
    {kMetaOn, "smm"},
    {kSetAttributes, "sgr"},
    {kAcsChars, "acsc"},
    {kEnterAmMode, "smam"},
    {kEnaAcs, "enacs"},
    {kKeyMouse, "kmous"},
};

// Terminal types of every kind found here: with and without extended
// capabilities, padding, an alternate screen or line drawing.
const char *const kTypes[] = {"xterm-256color", "xterm", "tmux-256color", "screen", "linux",
                              "vt100",          "vt220", "rxvt-unicode",  "ansi",   "dumb"};

// The library's reading of `type`, for as long as the test needs it; none
// when the description under test was read by the library itself.
class LibraryReading {
public:
    LibraryReading(const char *type, bool needed) : ours_(needed) {
        int status = 0;
        if (ours_)
            ok_ = setupterm(type, STDOUT_FILENO, &status) == 0;
    }
    ~LibraryReading() {
        if (ours_ && ok_)
            del_curterm(cur_term);
    }
    bool ok() const { return !ours_ || ok_; }

private:
    bool ours_;
    bool ok_ = true;
};

TEST(TerminfoDescription, ReadsWhatTheLibraryReads) {
    int found = 0;
    for (const char *type : kTypes) {
        SCOPED_TRACE(type);
        Description description;
        int status = 0;
        if (!description.Read(type, &status))
            continue; // not installed here
        ++found;
        LibraryReading library(type, description.ReadDirectly());
        ASSERT_TRUE(library.ok());
        for (const Named &s : kStrings)
            EXPECT_EQ(Text(description.String(s.cap)), Text(tigetstr(s.name))) << s.name;
        for (const char *name : kExtendedStrings)
            EXPECT_EQ(Text(description.Extended(name)), Text(tigetstr(name))) << name;
        EXPECT_EQ(description.Flag(kAutoRightMargin), tigetflag("am") > 0);
        EXPECT_EQ(description.Flag(kEatNewlineGlitch), tigetflag("xenl") > 0);

        // Its moves, scrolling region, attributes and mouse reporting.
        auto same = [](const char *cap, int p1, int p2, int p3 = 0, int p4 = 0, int p5 = 0,
                       int p6 = 0) {
            if (cap == nullptr)
                return;
            EXPECT_EQ(Parameterized(cap, p1, p2, p3, p4, p5, p6),
                      Text(tiparm(cap, p1, p2, p3, p4, p5, p6, 0, 0, 0)))
                << cap << " " << p1 << "," << p2 << "," << p3 << "," << p4 << "," << p5 << ","
                << p6;
        };
        for (auto [row, col] : {std::pair{0, 0}, {11, 33}, {39, 99}, {199, 299}})
            same(description.String(kCursorAddress), row, col);
        same(description.String(kChangeScrollRegion), 0, 39);
        for (int attr = 0; attr < 16; ++attr)
            same(description.String(kSetAttributes), 0, attr & 1, (attr >> 1) & 1, 0,
                 (attr >> 2) & 1, (attr >> 3) & 1);
        same(description.Extended("XM"), 1, 0);
        same(description.Extended("XM"), 0, 0);
    }
    EXPECT_GT(found, 0) << "no terminal type of the list is installed";
    Description xterm;
    int status = 0;
    if (xterm.Read("xterm-256color", &status)) {
        EXPECT_TRUE(xterm.ReadDirectly()) << "xterm-256color was read by the library";
    }
}

TEST(TerminfoDescription, UnknownTypeIsRefusedAsTheLibraryRefusesIt) {
    Description description;
    int status = 7;
    EXPECT_FALSE(description.Read("no-such-terminal-type", &status));
    int libraryStatus = 7;
    EXPECT_NE(setupterm("no-such-terminal-type", STDOUT_FILENO, &libraryStatus), 0);
    EXPECT_EQ(status, libraryStatus);
}

// Every % code of terminfo(5), each beside the library's answer.
TEST(TerminfoParameters, EveryCodeAsTheLibraryPutsItIn) {
    const char *const kStrings[] = {
        "%p1%d;%p2%d",
        "%i%p1%d;%p2%d",
        "%p1%{10}%/%d %p1%{10}%m%d",
        "%p1%p2%+%d %p1%p2%-%d %p1%p2%*%d",
        "%p1%p2%&%d %p1%p2%|%d %p1%p2%^%d",
        "%p1%p2%=%d %p1%p2%<%d %p1%p2%>%d",
        "%p1%p2%A%d %p1%p2%O%d %p1%!%d %p1%~%d",
        "%?%p1%t;1%e;0%;",
        "%?%p1%{3}%>%tbig%e%p1%{1}%=%tone%esmall%;",
        "%?%p1%t%?%p2%tA%eB%;%eC%;D",
        "%p1%'@'%+%c",
        "%p1%c|",
        "%p1%:-5d|%p2%5d|%p1%03d|%p2%x|%p2%X|%p2%o|%p2%#x",
        "%p1%Pa%ga%ga%*%d",
        "%p2%PZ%gZ%d",
        "100%%",
        "\033[%?%p1%{8}%<%t3%p1%d%e38;5;%p1%d%;m",
    };
    for (const char *s : kStrings)
        for (auto [a, b] : {std::pair{0, 0}, {1, 0}, {0, 1}, {5, 42}, {12, 255}})
            EXPECT_EQ(Parameterized(s, a, b), Text(tiparm(s, a, b, 0, 0, 0, 0, 0, 0, 0)))
                << s << " with " << a << "," << b;
}

// Plain decimal is written without the C library's formatter: its sign and
// its extremes as the library writes them.
TEST(TerminfoParameters, PlainDecimalAsTheLibraryWritesIt) {
    const char *const s = "%p1%d;%p2%d";
    for (auto [a, b] : {std::pair{-7, 10}, {INT_MIN, INT_MAX}, {-1, 1000000}})
        EXPECT_EQ(Parameterized(s, a, b), Text(tiparm(s, a, b, 0, 0, 0, 0, 0, 0, 0)))
            << a << "," << b;
}

} // namespace
} // namespace console::terminfo
