// The dialogs the tests run: a small form, and the program's main dialog as
// its template table stands (built in memory here; the program's own .rc is
// compiled elsewhere).
#pragma once

#include "template_builder.h"

namespace test {

// Control identifiers of the small form.
enum : WORD {
    kFirstEdit = 101,
    kSecondEdit = 102,
    kCombo = 103,
    kApply = 201,
    kReset = 202,
    kNoId = 0xFFFF,
};

// "Form": a label, two edits, a drop-down combo, a second label and two push
// buttons, with a caption OK button and a close box. Tab order: first edit,
// second edit, combo, Apply, Reset.
TemplateBuilder SmallForm();

// The main dialog's template: 242 x 246 units, 22 controls.
TemplateBuilder MainDialog();

struct TableRow {
    WORD classOrdinal;
    WORD id;
    const char16_t *text;
    short x, y, cx, cy;
};
extern const TableRow kMainDialogTable[22];

} // namespace test
