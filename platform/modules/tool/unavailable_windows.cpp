// The trelvik-rack commands that the Windows build does not have yet, each
// refused with its reason and status 1.
#include "serve.h"
#include "watch.h"

#include <cstdio>

namespace rack_tool {

int serve(const ServeOptions &) {
    std::fputs("trelvik-rack: serve runs on Linux only so far (its socket loop is written "
               "for poll and POSIX signals); serve there and reach it from here with --link\n",
               stderr);
    return 1;
}

int watch(const std::string &text, const rack::LinkSpec &) {
    std::fprintf(stderr,
                 "trelvik-rack: watch draws on a terminal through ncurses, which the Windows "
                 "console is not; use show --link %s\n",
                 text.c_str());
    return 1;
}

} // namespace rack_tool
