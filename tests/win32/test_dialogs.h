// The dialogs the tests run: a small form built in memory, and the program's
// main dialog from its compiled resource script.
#pragma once

#include "template_builder.h"

#include <vector>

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

// The program's main dialog template, from the resources linked into the
// tests: 242 x 246 units, 22 controls.
constexpr WORD kMainDialogId = 102;
LPCDLGTEMPLATEW MainDialog();

struct TableRow {
    WORD classOrdinal;
    WORD id;
    const char16_t *text;
    short x, y, cx, cy;
};
// The main dialog's controls as its template gives them, in template order.
const std::vector<TableRow> &MainDialogTable();

} // namespace test
