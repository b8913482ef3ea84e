// A terminal's compiled terminfo description, read from its file as term(5)
// lays it out, and the capabilities the terminal console sends, with their
// parameters put in as terminfo(5) says. Reading the one file directly costs
// a few thousand instructions; the terminfo library's setupterm builds every
// table of the description and costs about thirty times that. Where the file
// is not found where the library would find it first, or a string the
// console sends asks for padding, the library reads the description instead.
#pragma once

#include <string>
#include <vector>

namespace console::terminfo {

// The standard capabilities used, by their places in a description (the
// order terminfo(5) lists them in, which <term.h> follows).
enum StringCap : int {
    kChangeScrollRegion = 3,
    kClearScreen = 5,
    kCursorAddress = 10,
    kCursorInvisible = 13,
    kCursorNormal = 16,
    kEnterAltCharsetMode = 25,
    kEnterBoldMode = 27,
    kEnterCaMode = 28,
    kEnterDimMode = 30,
    kEnterReverseMode = 34,
    kEnterUnderlineMode = 36,
    kExitAltCharsetMode = 38,
    kExitAttributeMode = 39,
    kExitCaMode = 40,
    kExitInsertMode = 42,
    kKeypadLocal = 88,
    kMetaOn = 102,
    kSetAttributes = 131,
    kAcsChars = 146,
    kEnterAmMode = 151,
    kEnaAcs = 155,
    kKeyMouse = 355,
};
enum FlagCap : int { kAutoRightMargin = 1, kEatNewlineGlitch = 4 };
enum NumberCap : int { kColumns = 0, kLines = 2 };

// The extended string capabilities used (not in terminfo(5)'s list).
inline constexpr const char *kExtendedStrings[] = {"BE", "BD", "XM"};

class Description {
public:
    Description() = default;
    Description(const Description &) = delete;
    Description &operator=(const Description &) = delete;
    ~Description();

    // Reads the description of terminal type `term`. False, with the
    // terminfo library's status (setupterm's: 0 unknown type, -1 no
    // database) in *status, when there is none.
    bool Read(const char *term, int *status);

    // Null when the description has no such string or cancels it.
    const char *String(StringCap cap) const;
    const char *Extended(const char *name) const;
    bool Flag(FlagCap cap) const;
    int Number(NumberCap cap) const; // -1 when absent

    // The string as it is sent: its padding written out, which only the
    // library's reading has. Empty for null.
    std::string Padded(const char *value) const;
    std::string Padded(const std::string &value) const { return Padded(value.c_str()); }

    // Read from the file here, not by the library (for the tests).
    bool ReadDirectly() const { return !library_; }

private:
    bool ReadFile(const char *term);
    bool ParseFile();
    bool AsksForPadding() const;

    bool library_ = false; // read by setupterm: cur_term is ours
    std::string file_;
    std::vector<signed char> flags_;
    std::vector<int> numbers_;
    std::vector<const char *> strings_;
    std::vector<std::pair<const char *, const char *>> extended_; // name, value
};

// `cap` with its parameters put in (tparm); empty for null.
std::string Parameterized(const char *cap, int p1 = 0, int p2 = 0, int p3 = 0, int p4 = 0,
                          int p5 = 0, int p6 = 0, int p7 = 0, int p8 = 0, int p9 = 0);

} // namespace console::terminfo
