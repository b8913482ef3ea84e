#include "device_show.h"

#include "module_facts.h"
#include "visible_text.h"

#include <cstdio>

namespace rack_tool {

namespace {

// A value as show prints it, or the reason it has none.
std::string valueOrWhy(const CallResult &result, float value, std::string &why) {
    if (result) {
        char text[32];
        std::snprintf(text, sizeof text, "%10.4f", static_cast<double>(value));
        return text;
    }
    why = result.reason;
    return "         -";
}

std::string watchdogText(const ModuleFacts &facts) {
    if (!facts.watchdogProblem.empty())
        return (linkFaultInRefusal(facts.watchdogProblem) ? "not readable: " : "none: ") +
               facts.watchdogProblem;
    return std::to_string(facts.watchdog.enable) + ", " + std::to_string(facts.watchdog.timeout) +
           ", " + std::to_string(facts.watchdog.mode);
}

} // namespace

bool speaksRackMap(const rack::LinkSpec &link) {
    return link.kind == rack::LinkSpec::Kind::Builtin || link.profile.empty() ||
           link.profile == "trelvik";
}

int showThroughCalls(const ChosenLink &chosen) {
    if (!loadModuleLibrary())
        return 1;
    auto link = std::make_unique<ModuleLink>(chosen.openText);
    if (!link->opened()) {
        std::fprintf(stderr, "trelvik-rack: %s\n", visibleText(link->reason()).c_str());
        return 1;
    }
    std::string problem;
    std::optional<std::vector<ModuleFacts>> rack = learnRack(*link, problem);
    if (!rack) {
        std::fprintf(stderr, "trelvik-rack: %s\n", visibleText(problem).c_str());
        return 1;
    }
    std::printf("Link: %s\n\n%-5s %-11s %-9s %-16s %s\n", visibleText(chosen.text).c_str(), "Slot",
                "Module", "Channels", "Range", "Watchdog: enable, timeout (0.1 s), mode");
    for (size_t slot = 0; slot < rack->size(); ++slot) {
        const ModuleFacts &facts = (*rack)[slot];
        if (facts.slot == ModuleFacts::Slot::Module)
            std::printf("%-5zu %-11s %-9d %-16s %s\n", slot, facts.kind().c_str(), facts.channels,
                        facts.rangeText().c_str(), visibleText(watchdogText(facts)).c_str());
        else if (facts.slot == ModuleFacts::Slot::Empty)
            std::printf("%-5zu (empty)\n", slot);
        else if (facts.slot == ModuleFacts::Slot::Unknown)
            std::printf("%-5zu (%s)\n", slot, visibleText(facts.problem).c_str());
    }
    std::printf("\n%-5s %-8s %10s %10s %10s\n", "Slot", "Channel", "Power-on", "Safe", "Output");
    // Each reason a column has no values is said once, below the table.
    std::vector<std::string> notes;
    auto note = [&](const char *column, const std::string &why) {
        if (why.empty())
            return;
        std::string line = column + std::string(": ") + why;
        for (const std::string &seen : notes)
            if (seen == line)
                return;
        notes.push_back(line);
    };
    for (size_t slot = 0; slot < rack->size(); ++slot) {
        const ModuleFacts &facts = (*rack)[slot];
        if (facts.slot != ModuleFacts::Slot::Module)
            continue;
        const int s = static_cast<int>(slot);
        for (int channel = 0; channel < facts.channels; ++channel) {
            float powerOn = 0, safe = 0, output = 0;
            std::string whyPowerOn, whySafe, whyOutput;
            std::string p = valueOrWhy(link->readPowerOn(s, channel, facts.channels, powerOn),
                                       powerOn, whyPowerOn);
            std::string f =
                valueOrWhy(link->readSafe(s, channel, facts.channels, safe), safe, whySafe);
            std::string o =
                valueOrWhy(link->readOutput(s, channel, facts.channels, output), output, whyOutput);
            std::printf("%-5d %-8d %s %s %s\n", s, channel, p.c_str(), f.c_str(), o.c_str());
            note("Power-on", whyPowerOn);
            note("Safe", whySafe);
            note("Output", whyOutput);
        }
    }
    if (!notes.empty())
        std::printf("\n");
    for (const std::string &line : notes)
        std::printf("- %s\n", visibleText(line).c_str());
    return 0;
}

int refuseReset(const ChosenLink &chosen) {
    std::fprintf(stderr,
                 "trelvik-rack: %s: the device (profile %s) has no factory reset over Modbus; "
                 "nothing was reset (set its values with trelvik-rack set or config apply)\n",
                 visibleText(chosen.text).c_str(), visibleText(chosen.parsedLink.profile).c_str());
    return 1;
}

} // namespace rack_tool
