// The main dialog's table, read from its template with this window system's
// own parser, for the tests that compare the dialog with it.
#include "test_dialogs.h"

#include "win32/dialog_template.h"

#include <string>

namespace test {

const std::vector<TableRow> &MainDialogTable() {
    static const std::vector<TableRow> table = [] {
        static win32::DialogTemplate parsed;
        std::string error;
        const void *data = MainDialog();
        std::vector<TableRow> rows;
        if (data == nullptr ||
            !win32::ParseDialogTemplate(data, win32::ResourceBytesFrom(data), &parsed, &error))
            return rows;
        for (const win32::DialogItem &item : parsed.items)
            rows.push_back(TableRow{item.windowClass.ordinal, item.id, item.text.name.c_str(),
                                    item.x, item.y, item.cx, item.cy});
        return rows;
    }();
    return table;
}

} // namespace test
