// Scripts for the headless screen: steps that run one after the other when
// the message loop reaches them; the input a step queues is taken before the
// next step runs.
#pragma once

#include "test_text.h"
#include "utf8.h"
#include "win32_host.h"

#include <functional>
#include <memory>
#include <vector>

namespace test {

using StepList = std::vector<std::function<void()>>;

inline void QueueStep(std::shared_ptr<StepList> steps, size_t i) {
    if (i >= steps->size())
        return;
    host::QueueCall([steps, i] {
        (*steps)[i]();
        QueueStep(steps, i + 1);
    });
}

inline void Steps(StepList steps) {
    QueueStep(std::make_shared<StepList>(std::move(steps)), 0);
}

// A click on the cell `dx` columns into the window's first row.
inline void ClickOn(HWND hwnd, int dx = 0) {
    host::CellRect r = host::WindowCells(hwnd);
    host::QueueClick(r.col + dx, r.row);
}

inline TString TextOf(HWND hwnd) {
    TString text(size_t(GetWindowTextLengthW(hwnd)) + 1, _T('\0'));
    text.resize(size_t(GetWindowTextW(hwnd, text.data(), int(text.size()))));
    return text;
}

// A row of the screen, one code point per cell.
inline std::u32string Cells(const std::string &utf8) {
    return DecodeUtf8(utf8);
}

// The cells of a window's first row as they are on the screen.
inline std::u32string CellsOf(HWND hwnd) {
    host::CellRect r = host::WindowCells(hwnd);
    return Cells(host::ScreenRows()[size_t(r.row)]).substr(size_t(r.col), size_t(r.cols));
}

} // namespace test
