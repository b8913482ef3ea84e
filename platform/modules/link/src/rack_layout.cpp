#include "rack_layout.h"

namespace rack {

const Layout &defaultLayout() {
    static const Layout layout = {
        std::nullopt,
        ModuleType{"AO voltage", 4, -10.0f, 10.0f, "V"},
        ModuleType{"AO current", 8, 0.0f, 20.0f, "mA"},
        ModuleType{"AO voltage", 2, 0.0f, 10.0f, "V"},
        std::nullopt,
        std::nullopt,
        std::nullopt,
        std::nullopt,
    };
    return layout;
}

} // namespace rack
