// What a message box shows on Windows: the texts of its controls, its
// message and its buttons, each as one row.
#include "dialog_driver.h"

namespace driver {

std::vector<std::string> BoxRows(HWND hBox) {
    std::vector<std::string> rows;
    for (HWND child = ::GetWindow(hBox, GW_CHILD); child != NULL;
         child = ::GetWindow(child, GW_HWNDNEXT)) {
        test::TString text(size_t(::GetWindowTextLengthW(child)) + 1, _T('\0'));
        text.resize(size_t(::GetWindowTextW(child, text.data(), int(text.size()))));
        if (!text.empty())
            rows.push_back(test::TextUtf8(text));
    }
    return rows;
}

} // namespace driver
