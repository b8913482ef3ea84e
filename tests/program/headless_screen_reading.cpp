// Where the headless screen shows a text, and what a message box shows on it.
#include "dialog_driver.h"
#include "utf8.h"

#include <win32_host.h>

namespace driver {

int ColumnOnScreen(const std::string &text, int row) {
    std::vector<std::string> screen = host::ScreenRows();
    if (row < 0 || row >= int(screen.size()))
        return -1;
    std::u32string line = test::DecodeUtf8(screen[size_t(row)]);
    size_t found = line.find(test::DecodeUtf8(text));
    return found == std::u32string::npos ? -1 : int(found);
}

std::vector<std::string> BoxRows(HWND hBox) {
    std::vector<std::string> rows;
    host::CellRect cells = host::WindowCells(hBox);
    std::vector<std::string> screen = host::ScreenRows();
    for (int row = cells.row; row < cells.row + cells.rows && row < int(screen.size()); ++row) {
        std::u32string line = test::DecodeUtf8(screen[size_t(row)]);
        if (cells.col < int(line.size()))
            rows.push_back(test::EncodeUtf8(line.substr(size_t(cells.col), size_t(cells.cols))));
    }
    return rows;
}

} // namespace driver
