#include "chosen_link.h"

#include "visible_text.h"
#include "default_link.h"
#include "link_text_fault.h"

#include <cstdio>

namespace rack_tool {

std::string ChosenLink::described() const {
    return text + " (" + (source.rfind("the built-in rack", 0) == 0 ? source : "from " + source) +
           ")";
}

std::optional<ChosenLink> chooseLink(const Arguments &arguments, const char *usage, int &status) {
    ChosenLink chosen;
    if (std::optional<std::string> given = arguments.option("--link"); given && !given->empty()) {
        chosen.text = chosen.openText = *given;
        chosen.source = "--link";
    } else {
        rack::DefaultLink link = rack::findDefaultLink();
        if (link.text.empty()) {
            std::fprintf(stderr, "trelvik-rack: %s\n", visibleText(link.refusal).c_str());
            status = 1;
            return std::nullopt;
        }
        chosen.text = link.text;
        chosen.source = link.source;
    }
    std::optional<rack::LinkSpec> parsedLink = rack::parseLinkText(chosen.text);
    if (!parsedLink) {
        const std::string why = rack::linkTextFault(chosen.text);
        status = chosen.source == "--link"
                     ? usageError("not a link: " + chosen.text + ": " + why, usage)
                     : 1;
        if (status == 1)
            std::fprintf(stderr, "trelvik-rack: %s from %s is not a link: %s\n",
                         visibleText(chosen.text).c_str(), chosen.source.c_str(),
                         visibleText(why).c_str());
        return std::nullopt;
    }
    chosen.parsedLink = *parsedLink;
    return chosen;
}

std::optional<ChosenLink> chooseLinkOption(int argc, char **argv, const char *usage, int &status) {
    std::string problem;
    std::optional<Arguments> arguments = parseArguments(argc, argv, 2, {"--link"}, {}, problem);
    if (!arguments || !arguments->words.empty()) {
        status = usageError(problem, usage);
        return std::nullopt;
    }
    return chooseLink(*arguments, usage, status);
}

std::unique_ptr<ModuleLink> openChosenLink(const Arguments &arguments, const char *usage,
                                           int &status, ChosenLink *chosen) {
    std::optional<ChosenLink> link = chooseLink(arguments, usage, status);
    if (!link)
        return nullptr;
    status = 1;
    if (!loadModuleLibrary())
        return nullptr;
    auto opened = std::make_unique<ModuleLink>(link->openText);
    if (!opened->opened()) {
        std::fprintf(stderr, "trelvik-rack: %s\n", visibleText(opened->reason()).c_str());
        return nullptr;
    }
    if (chosen)
        *chosen = *link;
    status = 0;
    return opened;
}

} // namespace rack_tool
