// Dialog units to cells: the one mapping applied to every coordinate of a
// dialog template. A column is 4 dialog units, as a dialog unit is a quarter
// of the average character width. A row is 12 dialog units; a control sits on
// the row that holds its vertical centre, rows being counted from 1 unit below
// the client area's top, so that a label 8 units high lies on the row of the
// 14-unit field beside it. Controls are one row tall, a label one row per line.
#pragma once

#include <windows.h>

#include "win32/dialog_template.h"

namespace win32 {

constexpr int kDluPerColumn = 4;
constexpr int kDluPerRow = 12;
// The selection field of a drop-down combo box; the template's height also
// holds its list.
constexpr int kComboFieldDlu = 14;

// Floor division, also for negative coordinates.
constexpr int FloorDiv(int a, int b) {
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// The cells of a control in its dialog's client area.
RECT ControlCells(const DialogItem &item, bool isCombo, int lines);
// The size of a dialog's client area in cells (cx, cy in dialog units).
POINT DialogClientCells(int cx, int cy);
// Dialog-unit y and height that put a control of `lines` rows on `row`.
void DluForRow(int row, int lines, short *y, short *cy);
// MapDialogRect's conversion: a plain scaling, rounding vertically.
RECT DluRectToCells(const RECT &r);

} // namespace win32
