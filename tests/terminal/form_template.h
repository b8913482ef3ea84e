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

} // namespace demo
