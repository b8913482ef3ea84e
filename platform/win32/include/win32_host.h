// The host side of the terminal window system: which screen it draws on, the
// resources of the running program, and, for tests, the headless screen's
// scripted input and contents. None of this is Win32; only the process entry
// point, the build's embedded resources and the tests use it.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// ---- Screens ---------------------------------------------------------------
// Draw on an in-memory grid of cols x rows cells instead of a terminal. Call it
// before the first window is created; it also forgets every window, message
// and scripted event left by an earlier test.
void UseHeadlessScreen(int cols, int rows);

// ---- Scripted input for the headless screen ------------------------------
// Events are taken in order by whichever message loop is waiting for input.
// When the script has run out, the next wait posts WM_QUIT, so that every
// modal loop ends and the test goes on; ScriptExhausted() then says so.
void QueueKey(UINT vk, bool shift = false); // a key as the terminal sends it
void QueueText(std::u16string_view text);   // typed characters, one event each
// A key with modifiers held (kShift, kCtrl, kAlt), and a character typed
// with Alt held, as the terminal sends them.
enum KeyModifiers : unsigned { kShift = 1, kCtrl = 2, kAlt = 4 };
void QueueModifiedKey(UINT vk, unsigned modifiers);
void QueueAltCharacter(char16_t ch);
void QueueClick(int col, int row); // left button press and release
void QueueResize(int cols, int rows);
void QueueCall(std::function<void()> step); // runs when the loop reaches it
bool ScriptExhausted();

// ---- Reading the screen back -------------------------------------------
std::vector<std::string> ScreenRows(); // each row as UTF-8, trailing blanks kept
std::string ScreenText();              // the rows joined by '\n'

// Where a window is on the screen, in cells, for clicking on it.
struct CellRect {
    int col, row, cols, rows;
};
CellRect WindowCells(HWND hwnd);

// ---- The program's resources ----------------------------------------------
// Registers a compiled .res image as the resources of the program's module
// (GetModuleHandleW(NULL)). The build's embedded resources call it during
// static initialisation; the image must outlive every use.
void RegisterModuleResources(const void *image, size_t size);
// Forgets every image registered and every icon loaded from one, as if the
// module had been unloaded, so that a test can register many short-lived
// images in one process; handles from before must not be used again.
void ForgetModuleResources();

} // namespace host
