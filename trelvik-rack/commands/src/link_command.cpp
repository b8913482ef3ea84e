// trelvik-rack link: the link in effect and where it came from.
#include "chosen_link.h"

#include "visible_text.h"
#include "json_text.h"
#include "subcommands.h"

#include <cstdio>

namespace rack_tool {

namespace {

constexpr const char *kUsage = "trelvik-rack link [--link LINK] [--json]\n";
constexpr const char *kHelp =
    "Prints the link that trelvik-rack and the program use, and where it came\n"
    "from: --link, else TRELVIK_LINK, else the first line of the link file that\n"
    "is not a comment, else the built-in rack when there is no link file. A link\n"
    "file that names no link is refused, with its reason (exit status 1).\n";

} // namespace

const SubcommandTexts linkTexts = {kUsage, kHelp};

int linkCommand(int argc, char **argv) {
    int status = 0;
    std::optional<Arguments> arguments = linkAndJsonArguments(argc, argv, kUsage, status);
    if (!arguments)
        return status;
    if (!arguments->words.empty())
        return usageError("", kUsage);
    std::optional<ChosenLink> link = chooseLink(*arguments, kUsage, status);
    if (!link)
        return status;
    if (arguments->has("--json"))
        std::printf("{\"link\":%s,\"source\":%s}\n", jsonString(link->text).c_str(),
                    jsonString(link->source).c_str());
    else
        std::printf("%s\n", visibleText(link->described()).c_str());
    return 0;
}

} // namespace rack_tool
