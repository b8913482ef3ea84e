// An in-memory dialog template with the layout of the program's main form:
// five labelled fields and eleven push buttons, 22 controls in all, in the
// plain DLGTEMPLATE layout that DialogBoxIndirectParamW takes.
#pragma once

#include <windows.h>

#include <vector>

namespace demo {

// The template's words; data() is the LPCDLGTEMPLATEW to pass. `caption` is
// the dialog's title.
std::vector<WORD> BuildFormTemplate(const char16_t *caption);

// Identifiers of the form's controls that callers act on.
constexpr int kSlotCombo = 1000;
constexpr int kValueEdit = 1004;
constexpr int kFirstButton = 1003; // "Write AO", the fourth tab stop

} // namespace demo
