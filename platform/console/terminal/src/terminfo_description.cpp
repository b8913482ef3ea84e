/*
 * Loads a terminal's description and answers lookups of its flags, numbers and strings. It first
 * reads the compiled file itself and falls back to the terminfo library when the file is not
 * found, does not parse or asks for padding. Both ways fill the same tables, so lookups need not
 * know which one ran. The string pointers lead into the file's buffer or the library's terminal
 * data, so they hold only while the description lives and is not read again. Output goes through
 * the padding step, which needs the library only for strings with delays.
 */
#include "console/terminfo_description.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
// Last: it defines terminfo names as macros.
#include "terminfo.h"

namespace console::terminfo {

namespace {

// term(5): the two magic numbers, for 16-bit and for 32-bit numbers.
constexpr int kMagic16 = 0432;
constexpr int kMagic32 = 01036;
// No compiled description is larger.
constexpr size_t kMaxFile = 1 << 16;

// Numbers are stored low byte first and signed: bytes 1A 01 give 282, which is kMagic16, and FF FF
// gives -1, the mark of an absent value.
int Short(const std::string &data, size_t at) {
    auto b = [&](size_t i) { return unsigned(static_cast<unsigned char>(data[i])); };
    return int(static_cast<int16_t>(uint16_t(b(at) | (b(at + 1) << 8))));
}

int Long(const std::string &data, size_t at) {
    // The bytes are widened to unsigned 32 bits, so shifting the top one by 24 cannot overflow a
    // signed int.
    auto b = [&](size_t i) { return uint32_t(static_cast<unsigned char>(data[i])); };
    return int(b(at) | (b(at + 1) << 8) | (b(at + 2) << 16) | (b(at + 3) << 24));
}

// A string of the table at `offset`: null for an absent or cancelled one
// (a negative offset). False for an offset outside the table. The file is
// read with a NUL after it, so that every string ends.
bool StringAt(const std::string &data, size_t table, size_t size, int offset, const char **out) {
    *out = nullptr;
    if (offset < 0)
        return true;
    // An offset equal to the size is already outside, since the last valid one is size - 1.
    if (size_t(offset) >= size)
        return false;
    *out = data.data() + table + size_t(offset);
    return true;
}

// Takes only a regular file of 1 to 65536 bytes. One that ends before its stated size fails too,
// so the parser does not see a half-filled buffer.
bool ReadWhole(int fd, std::string *out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        size_t(st.st_size) > kMaxFile)
        return false;
    const size_t size = size_t(st.st_size);
    out->resize(size + 1); // and the NUL that ends the last string
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, &(*out)[done], size - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += size_t(n);
    }
    (*out)[size] = '\0';
    return true;
}

// `dir`/`sub`/`name` into `path`; false when it does not fit.
bool JoinPath(char (&path)[512], const char *dir, const char *sub, const char *name) {
    size_t d = std::strlen(dir), s = std::strlen(sub), n = std::strlen(name);
    // The 3 is for two slashes and the NUL: "/etc/terminfo", "x" and "xterm" need 13 + 1 + 5 + 3 =
    // 22 bytes.
    if (d + s + n + 3 > sizeof path)
        return false;
    std::memcpy(path, dir, d);
    path[d] = '/';
    std::memcpy(path + d + 1, sub, s);
    path[d + 1 + s] = '/';
    std::memcpy(path + d + 2 + s, name, n + 1);
    return true;
}

} // namespace

// Only a description loaded by the library has a terminal to free; one read from the file owns
// nothing beyond its members.
Description::~Description() {
    if (library_)
        del_curterm(cur_term);
}

// Fills file_ from the first directory where the entry opens. False does not mean the terminal is
// unknown, only that Read must ask the library.
bool Description::ReadFile(const char *term) {
    // Where the library is told to look elsewhere, or the name is not a
    // plain file name, it is left to the library.
    if (std::getenv("TERMINFO") != nullptr || std::getenv("TERMINFO_DIRS") != nullptr)
        return false;
    size_t length = std::strlen(term);
    if (length == 0 || length > 255 || std::strchr(term, '/') != nullptr || term[0] == '.')
        return false;
    // The places the library looks, in its order.
    char home[512] = "";
    if (const char *h = std::getenv("HOME"); h != nullptr && *h != '\0') {
        // sizeof counts the NUL as well, 11 bytes in all, so a HOME of up to 501 characters fits.
        if (std::strlen(h) + sizeof "/.terminfo" > sizeof home)
            return false;
        std::strcpy(home, h);
        std::strcat(home, "/.terminfo");
    }
    const char *dirs[] = {home, "/etc/terminfo", "/lib/terminfo", "/usr/share/terminfo"};
    const char letter[2] = {term[0], '\0'};
    const unsigned char first = static_cast<unsigned char>(term[0]);
    // The directory name used where entries are filed by number: "xterm" starts with 0x78, so it
    // is "78".
    const char hex[3] = {"0123456789abcdef"[first >> 4], "0123456789abcdef"[first & 0xF], '\0'};
    char path[512];
    for (const char *dir : dirs) {
        if (*dir == '\0')
            continue;
        if (!JoinPath(path, dir, letter, term))
            return false;
        int fd = ::open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            // Filed under its first letter's number instead, as on systems
            // whose file names ignore case: left to the library.
            if (!JoinPath(path, dir, hex, term) || ::access(path, F_OK) == 0)
                return false;
            continue;
        }
        bool read = ReadWhole(fd, &file_);
        ::close(fd);
        // The first file opened settles the matter: if it cannot be read whole, later directories
        // are not tried.
        return read;
    }
    return false;
}

// Walks file_ with `at` as the position: a 12-byte header, names, flags, numbers, string offsets,
// string table, then the optional extended part. Each count is checked against the bytes left
// before its data is read. The strings kept point into file_, which must not change afterwards. A
// failure can leave the tables partly filled; Read clears them.
bool Description::ParseFile() {
    const std::string &d = file_;
    if (d.size() < 12)
        return false;
    int magic = Short(d, 0);
    if (magic != kMagic16 && magic != kMagic32)
        return false;
    const size_t numberSize = magic == kMagic32 ? 4 : 2;
    int namesSize = Short(d, 2), flagCount = Short(d, 4), numberCount = Short(d, 6),
        stringCount = Short(d, 8), tableSize = Short(d, 10);
    if (namesSize < 0 || flagCount < 0 || numberCount < 0 || stringCount < 0 || tableSize < 0)
        return false;
    size_t at = 12 + size_t(namesSize);
    // Captures `at` by reference, so each call measures from the current position.
    auto fits = [&](size_t bytes) { return at + bytes <= d.size(); };
    if (!fits(size_t(flagCount)))
        return false;
    flags_.assign(d.begin() + long(at), d.begin() + long(at) + flagCount);
    at += size_t(flagCount);
    // With 21 bytes of names and 38 flags, `at` is 12 + 21 + 38 = 71 and moves to 72.
    at += at % 2; // numbers start on an even byte
    if (!fits(size_t(numberCount) * numberSize))
        return false;
    numbers_.resize(size_t(numberCount));
    for (int i = 0; i < numberCount; ++i, at += numberSize)
        numbers_[size_t(i)] = numberSize == 4 ? Long(d, at) : Short(d, at);
    if (!fits(size_t(stringCount) * 2 + size_t(tableSize)))
        return false;
    const size_t table = at + size_t(stringCount) * 2;
    strings_.resize(size_t(stringCount));
    for (int i = 0; i < stringCount; ++i)
        if (!StringAt(d, table, size_t(tableSize), Short(d, at + size_t(i) * 2),
                      &strings_[size_t(i)]))
            return false;
    at = table + size_t(tableSize);

    // The extended capabilities, after the standard ones on an even byte:
    // their counts, flags, numbers, the offsets of the string values and
    // then of all their names, and one table holding the values, then the
    // names.
    extended_.clear();
    at += at % 2;
    // No room for the five counts means the entry has no extended part, which is valid.
    if (at + 10 > d.size())
        return true;
    int extFlags = Short(d, at), extNumbers = Short(d, at + 2), extStrings = Short(d, at + 4),
        extTable = Short(d, at + 8);
    if (extFlags < 0 || extNumbers < 0 || extStrings < 0 || extTable < 0)
        return false;
    // Extended flags and numbers are stepped over, not kept; `at` ends at the offsets of the
    // string values.
    at += 10 + size_t(extFlags);
    at += at % 2;
    at += size_t(extNumbers) * numberSize;
    const size_t names = size_t(extFlags) + size_t(extNumbers) + size_t(extStrings);
    if (!fits((size_t(extStrings) + names) * 2 + size_t(extTable)))
        return false;
    const size_t extTableAt = at + (size_t(extStrings) + names) * 2;
    // The names follow the last value present.
    size_t namesBase = 0;
    // Searches backwards for the last value present. If it starts at offset 10 and is 7 long, the
    // names begin at 10 + 7 + 1 = 18; with no value present they begin at 0.
    for (int i = extStrings - 1; i >= 0; --i) {
        const char *value = nullptr;
        int offset = Short(d, at + size_t(i) * 2);
        if (!StringAt(d, extTableAt, size_t(extTable), offset, &value))
            return false;
        if (value != nullptr) {
            namesBase = size_t(offset) + std::strlen(value) + 1;
            break;
        }
    }
    // A value that runs past its table, up to a later NUL, would put the names outside it.
    if (namesBase > size_t(extTable))
        return false;
    // Only the extended strings the console sends are kept.
    const size_t nameOffsets = at + size_t(extStrings) * 2;
    for (int i = 0; i < extStrings; ++i) {
        const char *name = nullptr;
        // Names are listed for flags, numbers, then strings: with 2 flags and 1 number, the first
        // string's name is number 3, counting from 0.
        size_t which = size_t(extFlags) + size_t(extNumbers) + size_t(i);
        if (!StringAt(d, extTableAt + namesBase, size_t(extTable) - namesBase,
                      Short(d, nameOffsets + which * 2), &name) ||
            name == nullptr)
            return false;
        for (const char *wanted : kExtendedStrings) {
            if (name[0] != wanted[0] || std::strcmp(name, wanted) != 0)
                continue;
            const char *value = nullptr;
            if (!StringAt(d, extTableAt, size_t(extTable), Short(d, at + size_t(i) * 2), &value))
                return false;
            extended_.emplace_back(name, value);
        }
    }
    return true;
}

// Looks for delays such as "$<5>" in the strings the console sends. A capability newly sent must
// be added to this list, or its delay mark would go to the terminal as text when the description
// came from the file.
bool Description::AsksForPadding() const {
    auto pads = [](const char *s) { return s != nullptr && std::strstr(s, "$<") != nullptr; };
    static constexpr StringCap kUsed[] = {kChangeScrollRegion,
                                          kClearScreen,
                                          kCursorAddress,
                                          kCursorInvisible,
                                          kCursorNormal,
                                          kEnterAltCharsetMode,
                                          kEnterBoldMode,
                                          kEnterCaMode,
                                          kEnterDimMode,
                                          kEnterReverseMode,
                                          kEnterUnderlineMode,
                                          kExitAltCharsetMode,
                                          kExitAttributeMode,
                                          kExitCaMode,
                                          kExitInsertMode,
                                          kKeypadLocal,
                                          kMetaOn,
                                          kSetAttributes,
                                          kAcsChars,
                                          kEnterAmMode,
                                          kEnaAcs,
                                          kKeyMouse};
    for (StringCap cap : kUsed)
        if (pads(String(cap)))
            return true;
    for (const char *name : kExtendedStrings)
        if (pads(Extended(name)))
            return true;
    return false;
}

bool Description::Read(const char *term, int *status) {
    *status = 1;
    if (ReadFile(term) && ParseFile() && !AsksForPadding())
        return true;
    // Drops what a failed or rejected parse left, including pointers into file_.
    file_.clear();
    flags_.clear();
    numbers_.clear();
    strings_.clear();
    extended_.clear();
    if (setupterm(term, STDOUT_FILENO, status) != 0)
        return false;
    // Set only once setupterm has succeeded, as the destructor frees cur_term on the strength of
    // it.
    library_ = true;
    // The cast relies on the terminal data beginning with its TERMTYPE.
    const TERMTYPE &type = *reinterpret_cast<const TERMTYPE *>(cur_term);
    for (unsigned i = 0; i < type.num_Booleans; ++i)
        flags_.push_back(static_cast<signed char>(type.Booleans[i]));
    for (unsigned i = 0; i < type.num_Numbers; ++i)
        numbers_.push_back(type.Numbers[i]);
    for (unsigned i = 0; i < type.num_Strings; ++i) {
        const char *s = type.Strings[i];
        // A cancelled string is -1 here; stored as null, it reads as absent, as it does from the
        // file.
        strings_.push_back(s == reinterpret_cast<const char *>(-1) ? nullptr : s);
    }
    // The extended names are those of the flags, the numbers, then the
    // strings, which end the table of strings.
    const unsigned before = unsigned(type.ext_Booleans) + type.ext_Numbers;
    // Extended strings are the last of num_Strings: with 420 in all and 6 extended, they start at
    // index 414.
    for (unsigned i = 0; i < type.ext_Strings; ++i)
        extended_.emplace_back(type.ext_Names[before + i],
                               strings_[type.num_Strings - type.ext_Strings + i]);
    return true;
}

const char *Description::String(StringCap cap) const {
    // An entry may hold fewer strings than there are capabilities; an index past its end counts as
    // absent.
    return size_t(cap) < strings_.size() ? strings_[size_t(cap)] : nullptr;
}

const char *Description::Extended(const char *name) const {
    for (const auto &[n, value] : extended_)
        if (std::strcmp(n, name) == 0)
            return value;
    return nullptr;
}

bool Description::Flag(FlagCap cap) const {
    // Only 1 means set; a cancelled flag is negative and counts as off.
    return size_t(cap) < flags_.size() && flags_[size_t(cap)] == 1;
}

int Description::Number(NumberCap cap) const {
    return size_t(cap) < numbers_.size() && numbers_[size_t(cap)] >= 0 ? numbers_[size_t(cap)] : -1;
}

namespace {
// tputs hands its output function nothing but the character, so the target string is passed
// through this variable. It is set only during the call, so two threads must not pad at the same
// time.
std::string *tputsTarget = nullptr;
int AppendToTarget(int ch) {
    tputsTarget->push_back(char(ch));
    return ch;
}
} // namespace

std::string Description::Padded(const char *value) const {
    if (value == nullptr)
        return {};
    // Strings from the file were already checked for delays by AsksForPadding, so tputs, which
    // needs the library's terminal, is not called for them.
    if (!library_ || std::strstr(value, "$<") == nullptr)
        return value;
    std::string out;
    tputsTarget = &out;
    // The 1 is the number of lines affected, by which proportional delays are multiplied.
    tputs(value, 1, AppendToTarget);
    tputsTarget = nullptr;
    return out;
}

} // namespace console::terminfo
