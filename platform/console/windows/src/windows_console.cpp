#include "console/windows_console.h"

#include <algorithm>

namespace console {

namespace {

// How often the window's size is looked at while no input comes.
constexpr DWORD kSizePoll = 250;

// What a cell's character is in the console's UTF-16 cells: a control, a
// lone surrogate or a character beyond the first plane, none of which one
// cell holds, is drawn as the replacement character or '?'.
wchar_t CellChar(char32_t ch) {
    if (ch < 0x20 || (ch >= 0x7f && ch < 0xa0))
        return L'?';
    if (ch > 0xffff || (ch >= 0xd800 && ch < 0xe000))
        return L'\xfffd';
    return static_cast<wchar_t>(ch);
}

// The cell's attributes in the colours of the console the user had.
WORD CellColours(uint8_t attr, WORD normal) {
    WORD foreground = normal & 0x0f, background = (normal >> 4) & 0x0f;
    if (attr & kAttrReverse)
        std::swap(foreground, background);
    if (attr & kAttrBold)
        foreground |= FOREGROUND_INTENSITY;
    if (attr & kAttrDim)
        foreground &= static_cast<WORD>(~FOREGROUND_INTENSITY);
    WORD colours = static_cast<WORD>(foreground | (background << 4));
    if (attr & kAttrUnderline)
        colours |= COMMON_LVB_UNDERSCORE;
    return colours;
}

uint8_t Modifiers(DWORD state) {
    uint8_t modifiers = 0;
    if (state & SHIFT_PRESSED)
        modifiers |= kModShift;
    if (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED))
        modifiers |= kModCtrl;
    if (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED))
        modifiers |= kModAlt;
    return modifiers;
}

bool IsModifierKey(WORD vk) {
    return vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || vk == VK_CAPITAL ||
           vk == VK_LWIN || vk == VK_RWIN;
}

} // namespace

// The console's input is read by a thread of its own, blocked in the read:
// not every console reads its keys before a read asks for them, nor times
// out a wait on its input handle. The thread stays in its read until input
// comes, past the console's end: what it shares is its as much as the
// console's.
struct WindowsConsole::Reader {
    HANDLE input = INVALID_HANDLE_VALUE;
    HANDLE arrived = nullptr; // set when records came
    CRITICAL_SECTION lock;
    std::vector<INPUT_RECORD> records;
    bool ended = false;

    Reader() { InitializeCriticalSection(&lock); }
    ~Reader() {
        DeleteCriticalSection(&lock);
        if (arrived)
            CloseHandle(arrived);
    }

    static DWORD WINAPI Run(void *held) {
        std::shared_ptr<Reader> reader = std::move(*static_cast<std::shared_ptr<Reader> *>(held));
        delete static_cast<std::shared_ptr<Reader> *>(held);
        for (bool read = true; read;) {
            INPUT_RECORD got[64];
            DWORD count = 0;
            read = ReadConsoleInputW(reader->input, got, 64, &count);
            EnterCriticalSection(&reader->lock);
            reader->records.insert(reader->records.end(), got, got + (read ? count : 0));
            reader->ended = !read;
            LeaveCriticalSection(&reader->lock);
            SetEvent(reader->arrived);
        }
        return 0;
    }

    bool Start() {
        arrived = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        return arrived != nullptr;
    }
};

std::unique_ptr<WindowsConsole> WindowsConsole::Open(std::string *error) {
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    HANDLE output = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD inputMode = 0;
    CONSOLE_SCREEN_BUFFER_INFO shown;
    if (!GetConsoleMode(input, &inputMode)) {
        *error = "standard input is not a console";
        return nullptr;
    }
    if (!GetConsoleScreenBufferInfo(output, &shown)) {
        *error = "standard output is not a console";
        return nullptr;
    }
    // A console that takes virtual terminal sequences is drawn with them, on
    // its alternate screen; any other gets a screen buffer of the program's
    // own, written as cells.
    DWORD outputMode = 0;
    if (GetConsoleMode(output, &outputMode) &&
        SetConsoleMode(output,
                       outputMode | ENABLE_PROCESSED_OUTPUT | ENABLE_VIRTUAL_TERMINAL_PROCESSING)) {
        SetConsoleMode(input, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
        auto console = std::unique_ptr<WindowsConsole>(
            new WindowsConsole(input, inputMode, output, output, shown.wAttributes, true));
        console->outputMode_ = outputMode;
        console->WriteText(L"\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J");
        return console;
    }
    HANDLE screen =
        CreateConsoleScreenBuffer(GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, CONSOLE_TEXTMODE_BUFFER, nullptr);
    if (screen == INVALID_HANDLE_VALUE || !SetConsoleActiveScreenBuffer(screen)) {
        *error = "the console gave no screen buffer to draw on";
        if (screen != INVALID_HANDLE_VALUE)
            CloseHandle(screen);
        return nullptr;
    }
    // Keys as they are pressed, Ctrl-C among them, and the window's resizes;
    // no line editing, echo or selection with the mouse.
    SetConsoleMode(input, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
    return std::unique_ptr<WindowsConsole>(
        new WindowsConsole(input, inputMode, output, screen, shown.wAttributes, false));
}

WindowsConsole::WindowsConsole(HANDLE input, DWORD inputMode, HANDLE shown, HANDLE screen,
                               WORD normal, bool sequences)
    : input_(input), inputMode_(inputMode), shown_(shown), screen_(screen), normal_(normal),
      sequences_(sequences) {
    CONSOLE_CURSOR_INFO cursor{1, FALSE};
    SetConsoleCursorInfo(screen_, &cursor);
    TakeSize();
    reader_ = std::make_shared<Reader>();
    reader_->input = input_;
    auto *held = new std::shared_ptr<Reader>(reader_);
    HANDLE thread =
        reader_->Start() ? CreateThread(nullptr, 0, Reader::Run, held, 0, nullptr) : nullptr;
    if (thread) {
        CloseHandle(thread);
    } else {
        delete held;
        inputEnded_ = true;
    }
}

WindowsConsole::~WindowsConsole() {
    if (sequences_) {
        WriteText(L"\x1b[0m\x1b[?25h\x1b[?1049l");
        SetConsoleMode(screen_, outputMode_);
    } else {
        SetConsoleActiveScreenBuffer(shown_);
        CloseHandle(screen_);
    }
    SetConsoleMode(input_, inputMode_);
}

void WindowsConsole::WriteText(const std::wstring &text) {
    for (size_t at = 0; at < text.size();) {
        DWORD written = 0;
        if (!WriteConsoleW(screen_, text.data() + at, static_cast<DWORD>(text.size() - at),
                           &written, nullptr) ||
            written == 0)
            return;
        at += written;
    }
}

void WindowsConsole::PresentSequences(const Frame &frame) {
    const bool whole = frame.cols != shownCols_ || frame.rows != shownRows_;
    std::wstring text = whole ? L"\x1b[0m\x1b[2J" : L"";
    int attr = -1;
    for (int row = 0; row < frame.rows; ++row) {
        const Cell *cells = &frame.cells[size_t(row) * size_t(frame.cols)];
        if (!whole &&
            std::equal(cells, cells + frame.cols, &shownCells_[size_t(row) * size_t(frame.cols)]))
            continue;
        text += L"\x1b[" + std::to_wstring(row + 1) + L";1H";
        // The last cell of the screen is left: writing it may scroll.
        const int cols = row == frame.rows - 1 ? frame.cols - 1 : frame.cols;
        for (int col = 0; col < cols; ++col) {
            if (cells[col].attr != attr) {
                attr = cells[col].attr;
                text += L"\x1b[0";
                if (attr & kAttrBold)
                    text += L";1";
                if (attr & kAttrDim)
                    text += L";2";
                if (attr & kAttrUnderline)
                    text += L";4";
                if (attr & kAttrReverse)
                    text += L";7";
                text += L"m";
            }
            text += CellChar(cells[col].ch);
        }
    }
    if (frame.caretCol >= 0)
        text += L"\x1b[" + std::to_wstring(frame.caretRow + 1) + L";" +
                std::to_wstring(frame.caretCol + 1) + L"H\x1b[?25h";
    else
        text += L"\x1b[?25l";
    WriteText(text);
    shownCells_.assign(frame.cells.begin(), frame.cells.end());
    shownCols_ = frame.cols;
    shownRows_ = frame.rows;
}

bool WindowsConsole::TakeSize() {
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(screen_, &info))
        return false;
    const int cols = info.srWindow.Right - info.srWindow.Left + 1;
    const int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (cols == cols_ && rows == rows_)
        return false;
    // The buffer as large as its window: nothing to scroll to. The user's
    // own buffer, drawn on with sequences, keeps its scrollback.
    if (!sequences_)
        SetConsoleScreenBufferSize(screen_,
                                   COORD{static_cast<SHORT>(cols), static_cast<SHORT>(rows)});
    cols_ = cols;
    rows_ = rows;
    return true;
}

void WindowsConsole::Present(const Frame &frame) {
    if (frame.cols <= 0 || frame.rows <= 0)
        return;
    if (sequences_) {
        PresentSequences(frame);
        return;
    }
    std::vector<CHAR_INFO> cells(size_t(frame.cols) * size_t(frame.rows));
    for (size_t i = 0; i < cells.size(); ++i) {
        cells[i].Char.UnicodeChar = CellChar(frame.cells[i].ch);
        cells[i].Attributes = CellColours(frame.cells[i].attr, normal_);
    }
    CONSOLE_SCREEN_BUFFER_INFO info;
    SHORT left = 0, top = 0;
    if (GetConsoleScreenBufferInfo(screen_, &info)) {
        left = info.srWindow.Left;
        top = info.srWindow.Top;
    }
    SMALL_RECT region{left, top, static_cast<SHORT>(left + frame.cols - 1),
                      static_cast<SHORT>(top + frame.rows - 1)};
    WriteConsoleOutputW(screen_, cells.data(),
                        COORD{static_cast<SHORT>(frame.cols), static_cast<SHORT>(frame.rows)},
                        COORD{0, 0}, &region);
    CONSOLE_CURSOR_INFO cursor{1, frame.caretCol >= 0};
    if (frame.caretCol >= 0)
        SetConsoleCursorPosition(screen_, COORD{static_cast<SHORT>(left + frame.caretCol),
                                                static_cast<SHORT>(top + frame.caretRow)});
    SetConsoleCursorInfo(screen_, &cursor);
}

void WindowsConsole::TakeRecords() {
    EnterCriticalSection(&reader_->lock);
    std::vector<INPUT_RECORD> records;
    records.swap(reader_->records);
    inputEnded_ = inputEnded_ || reader_->ended;
    LeaveCriticalSection(&reader_->lock);
    for (const INPUT_RECORD &record : records) {
        if (record.EventType == WINDOW_BUFFER_SIZE_EVENT) {
            if (TakeSize())
                pending_.push_back(Resized());
            continue;
        }
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown)
            continue;
        const KEY_EVENT_RECORD &key = record.Event.KeyEvent;
        InputEvent event;
        event.modifiers = Modifiers(key.dwControlKeyState);
        const wchar_t ch = key.uChar.UnicodeChar;
        if (ch == 3) {
            event.kind = InputEvent::kQuit; // Ctrl-C, which no handler takes here
        } else if (key.wVirtualKeyCode != VK_ESCAPE && ch >= 0x20 && ch != 0x7f) {
            event.kind = InputEvent::kChar;
            event.ch = static_cast<char16_t>(ch);
            event.modifiers &= kModAlt;
        } else if (!IsModifierKey(key.wVirtualKeyCode)) {
            event.kind = InputEvent::kKey;
            event.vk = key.wVirtualKeyCode;
        } else {
            continue;
        }
        for (WORD n = std::max<WORD>(key.wRepeatCount, 1); n > 0; --n)
            pending_.push_back(event);
    }
}

InputEvent WindowsConsole::Resized() const {
    InputEvent resized;
    resized.kind = InputEvent::kResize;
    resized.cols = cols_;
    resized.rows = rows_;
    return resized;
}

InputEvent WindowsConsole::WaitEventFor(int timeoutMs) {
    const ULONGLONG deadline = timeoutMs < 0 ? 0 : GetTickCount64() + ULONGLONG(timeoutMs);
    for (;;) {
        TakeRecords();
        if (!pending_.empty()) {
            InputEvent event = pending_.front();
            pending_.erase(pending_.begin());
            return event;
        }
        if (inputEnded_)
            return InputEvent{};
        // Not every console says when its window changed size.
        if (TakeSize())
            return Resized();
        DWORD wait = kSizePoll;
        if (timeoutMs >= 0) {
            const ULONGLONG now = GetTickCount64();
            if (now >= deadline) {
                InputEvent woken;
                woken.kind = InputEvent::kWake;
                return woken;
            }
            wait = std::min<DWORD>(wait, static_cast<DWORD>(deadline - now));
        }
        WaitForSingleObject(reader_->arrived, wait);
    }
}

bool WindowsConsole::InputPending() {
    TakeRecords();
    return !pending_.empty();
}

} // namespace console
