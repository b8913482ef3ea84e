// The tests' host seam on real Win32: the same scripted input as the
// headless screen's (platform/win32/include/win32_host.h), through the
// system's own input and message queues, so that a test of Win32-visible
// behaviour runs unchanged on both. Screen contents are the headless
// screen's alone; here a "cell" is a pixel.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// Forgets every scripted event left by an earlier test and any WM_QUIT
// still queued; the size is the headless screen's and means nothing here.
void UseHeadlessScreen(int cols, int rows);

// Events are taken in order by whichever message loop is waiting for input,
// each once the one before has been handled. When the script has run out,
// the next wait posts WM_QUIT, so that every modal loop ends and the test
// goes on; ScriptExhausted() then says so.
void QueueKey(UINT vk, bool shift = false); // through SendInput
// Typed characters, one event each: a letter, digit or space through its
// key (a capital with Shift held), any other character as VK_PACKET.
void QueueText(std::u16string_view text);
enum KeyModifiers : unsigned { kShift = 1, kCtrl = 2, kAlt = 4 };
void QueueModifiedKey(UINT vk, unsigned modifiers);
void QueueAltCharacter(char16_t ch); // a letter or digit typed with Alt held
void QueueClick(int x, int y);              // left button press and release at a screen point
void QueueCall(std::function<void()> step); // runs when the loop reaches it
bool ScriptExhausted();

// Where a window is on the screen, in pixels, for clicking on it.
struct CellRect {
    int col, row, cols, rows;
};
CellRect WindowCells(HWND hwnd);

// The headless screen's contents. Declared so that inline test helpers
// compile; there is no definition here, so a test that reads the screen
// builds for the headless screen only.
std::vector<std::string> ScreenRows();

} // namespace host
