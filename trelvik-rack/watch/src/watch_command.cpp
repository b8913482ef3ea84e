// trelvik-rack watch's command line.
#include "chosen_link.h"
#include "watch.h"

namespace rack_tool {

namespace {

constexpr const char *kUsage = "trelvik-rack watch [--link LINK]\n";
constexpr const char *kHelp =
    "A live view of the rack on the whole terminal: per channel its present\n"
    "output with a bar on its range, power-on and safe values; per module its\n"
    "watchdog. q or Escape ends it, r reads it again. On the built-in rack only\n"
    "its stored memory can be seen; watch a served rack (or real modules that\n"
    "speak docs/modbus-map.md) over --link for the rest. On another maker's\n"
    "device (its profile in the link) it shows what the module library's calls\n"
    "reach, \"-\" for a value the device does not keep.\n";

} // namespace

const SubcommandTexts watchTexts = {kUsage, kHelp};

int watchCommand(int argc, char **argv) {
    int status = 0;
    std::optional<ChosenLink> chosen = chooseLinkOption(argc, argv, kUsage, status);
    if (!chosen)
        return status;
    return watch(chosen->text, chosen->parsedLink, chosen->openText);
}

} // namespace rack_tool
