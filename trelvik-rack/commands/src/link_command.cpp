// trelvik-rack link: the link in effect and where it came from.
#include "chosen_link.h"

#include "visible_text.h"
#include "json_text.h"
#include "link_settings.h"
#include "subcommands.h"

#include <cstdio>

namespace rack_tool {

namespace {

constexpr const char *kUsage = "trelvik-rack link [--link LINK] [--json]\n";
constexpr const char *kHelp =
    "Prints the link that trelvik-rack and the program use, and where it came\n"
    "from: --link, else TRELVIK_LINK, else the first line of the link file that\n"
    "is not a comment, else the built-in rack when there is no link file; then\n"
    "the settings in effect, the profile's defaults and the link's own response\n"
    "time included where the text leaves them out. A link file that names no\n"
    "link is refused, with its reason (exit status 1).\n";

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
    std::string problem;
    const std::string settings = linkSettingsText(link->parsedLink, problem);
    if (arguments->has("--json"))
        std::printf("{\"link\":%s,\"source\":%s,\"settings\":%s}\n", jsonString(link->text).c_str(),
                    jsonString(link->source).c_str(),
                    jsonString(settings.empty() ? problem : settings).c_str());
    else
        std::printf("%s\nSettings: %s\n", visibleText(link->described()).c_str(),
                    visibleText(settings.empty() ? "unknown: " + problem : settings).c_str());
    return settings.empty() ? 1 : 0;
}

} // namespace rack_tool
