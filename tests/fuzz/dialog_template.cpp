// Any bytes as a dialog template: read whole or refused with a reason,
// never a read outside the bytes given.
#include "fuzz_check.h"

#include "dialog_template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    win32::DialogTemplate dialog;
    std::string error;
    if (win32::ParseDialogTemplate(data, size, &dialog, &error))
        FUZZ_CHECK(error.empty());
    else
        FUZZ_CHECK(!error.empty());
    return 0;
}
