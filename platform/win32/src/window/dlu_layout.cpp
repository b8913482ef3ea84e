#include "window/dlu_layout.h"

#include <algorithm>

namespace win32 {

RECT ControlCells(const DialogItem &item, bool isCombo, int lines) {
    int n = std::max(1, lines);
    int height = isCombo ? kComboFieldDlu : item.cy;
    int left = FloorDiv(item.x, kDluPerColumn);
    int right = std::max(left + 1, FloorDiv(item.x + item.cx, kDluPerColumn));
    // Centre row: floor((y + h/2 - 1) / 12), less half the extra lines, in
    // doubled units to keep odd heights exact.
    int top = FloorDiv(2 * item.y + height - 2 - kDluPerRow * (n - 1), 2 * kDluPerRow);
    return RECT{left, top, right, top + n};
}

POINT DialogClientCells(int cx, int cy) {
    return POINT{std::max(1, FloorDiv(cx, kDluPerColumn)),
                 std::max(1, FloorDiv(2 * cy + kDluPerRow, 2 * kDluPerRow))};
}

void DluForRow(int row, int lines, short *y, short *cy) {
    // The centre lands half a row below the row's top edge.
    *cy = short(kDluPerRow * std::max(1, lines));
    *y = short(kDluPerRow * row + 1);
}

RECT DluRectToCells(const RECT &r) {
    auto rows = [](LONG v) { return FloorDiv(int(2 * v + kDluPerRow), 2 * kDluPerRow); };
    return RECT{FloorDiv(r.left, kDluPerColumn), rows(r.top), FloorDiv(r.right, kDluPerColumn),
                rows(r.bottom)};
}

} // namespace win32
