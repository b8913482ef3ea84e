// trelvik-rack watch on Windows: refused with its reason and status 1.
#include "watch.h"

#include <cstdio>

namespace rack_tool {

int watch(const std::string &text, const rack::LinkSpec &, const std::string &) {
    std::fprintf(stderr,
                 "trelvik-rack: watch draws on a terminal through terminfo, which the Windows "
                 "console is not; use show --link %s\n",
                 text.c_str());
    return 1;
}

} // namespace rack_tool
