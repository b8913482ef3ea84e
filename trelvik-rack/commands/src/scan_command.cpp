// trelvik-rack scan: every slot of the rack, as the library finds it.
#include "chosen_link.h"

#include "visible_text.h"
#include "json_text.h"
#include "link_settings.h"
#include "module_facts.h"
#include "profile_reader.h"
#include "subcommands.h"

#include <algorithm>
#include <cstdio>

namespace rack_tool {

namespace {

constexpr const char *kUsage = "trelvik-rack scan [--link LINK] [--json]\n";
constexpr const char *kHelp =
    "Lists every slot of the rack on the link: the module's kind, channel count,\n"
    "range and unit, and its watchdog; one line for an empty slot. It asks the\n"
    "module access library only, so it works on every link; it changes nothing.\n"
    "On a profile whose slot is a unit identifier it asks every unit of the\n"
    "profile's range and lists those that answer: a unit that stays silent, or\n"
    "that a gateway says is absent (exception 10 or 11), is passed over.\n";

// The units a profile takes, where its slot is a unit identifier.
std::optional<std::pair<int, int>> unitRange(const rack::LinkSpec &link) {
    if (link.profile.empty())
        return std::nullopt;
    rack::ProfileReading reading = rack::findProfile(link.profile);
    if (!reading.profile || reading.profile->slots != rack::Profile::Slots::UnitId)
        return std::nullopt;
    // Over Modbus TCP unit 255 addresses the server itself, not a device
    // behind it: every device answers it, so it finds none of its own.
    const int last = link.kind == rack::LinkSpec::Kind::Tcp
                         ? std::min(reading.profile->lastSlot, 254)
                         : reading.profile->lastSlot;
    return std::make_pair(reading.profile->firstSlot, last);
}

std::string watchdogText(const ModuleFacts &facts) {
    if (!facts.watchdogProblem.empty())
        return "unknown: " + facts.watchdogProblem;
    const WatchdogSettings &w = facts.watchdog;
    if (w.enable == 0 || w.timeout == 0)
        return "off";
    char text[64];
    std::snprintf(text, sizeof text, "on, %.1f s", w.timeout / 10.0);
    return text;
}

std::string json(const ModuleFacts &facts, int slot) {
    std::string out = "{\"slot\":" + std::to_string(slot);
    if (facts.slot == ModuleFacts::Slot::Empty)
        return out + ",\"empty\":true}";
    if (facts.slot == ModuleFacts::Slot::Unknown)
        return out + ",\"refused\":" + jsonString(facts.problem) + "}";
    out +=
        ",\"kind\":" + jsonString(facts.kind()) + ",\"channels\":" + std::to_string(facts.channels);
    if (facts.low)
        out += ",\"low\":" + numberText(*facts.low) + ",\"high\":" + numberText(*facts.high);
    out += ",\"unit\":" + jsonString(facts.unit);
    if (!facts.channelRanges.empty()) {
        out += ",\"channel_ranges\":[";
        for (size_t channel = 0; channel < facts.channelRanges.size(); ++channel)
            out += (channel ? "," : "") + jsonString(facts.channelRanges[channel]);
        out += "]";
    }
    if (facts.watchdogProblem.empty())
        out += ",\"watchdog\":{\"enable\":" + std::to_string(facts.watchdog.enable) +
               ",\"timeout\":" + std::to_string(facts.watchdog.timeout) +
               ",\"mode\":" + std::to_string(facts.watchdog.mode) + "}";
    return out + "}";
}

} // namespace

const SubcommandTexts scanTexts = {kUsage, kHelp};

int scanCommand(int argc, char **argv) {
    int status = 0;
    std::optional<Arguments> arguments = linkAndJsonArguments(argc, argv, kUsage, status);
    if (!arguments)
        return status;
    if (!arguments->words.empty())
        return usageError("", kUsage);
    ChosenLink chosen;
    std::unique_ptr<ModuleLink> link = openChosenLink(*arguments, kUsage, status, &chosen);
    if (!link)
        return status;
    std::string problem;
    std::optional<std::pair<int, int>> units = unitRange(chosen.parsedLink);
    std::optional<std::vector<ModuleFacts>> rack =
        units ? learnUnits(*link, units->first, units->second, problem) : learnRack(*link, problem);
    if (!rack) {
        std::fprintf(stderr, "trelvik-rack: %s\n", visibleText(problem).c_str());
        return 1;
    }
    if (arguments->has("--json")) {
        std::printf("{\"link\":%s,\"source\":%s,\"slots\":[", jsonString(chosen.text).c_str(),
                    jsonString(chosen.source).c_str());
        const char *separator = "";
        for (size_t slot = 0; slot < rack->size(); ++slot) {
            if ((*rack)[slot].slot == ModuleFacts::Slot::NotASlot)
                continue;
            std::printf("%s%s", separator, json((*rack)[slot], static_cast<int>(slot)).c_str());
            separator = ",";
        }
        std::printf("]}\n");
        return 0;
    }
    std::printf("Link: %s\n\n%-5s %-11s %-9s %-16s %s\n", visibleText(chosen.described()).c_str(),
                "Slot", "Module", "Channels", "Range", "Watchdog");
    // One watchdog for the whole device is said once, below the modules.
    const bool deviceWide = deviceWideWatchdog(chosen.parsedLink);
    const ModuleFacts *first = nullptr;
    for (size_t slot = 0; slot < rack->size(); ++slot) {
        const ModuleFacts &facts = (*rack)[slot];
        if (facts.slot == ModuleFacts::Slot::NotASlot)
            continue;
        if (facts.slot == ModuleFacts::Slot::Empty)
            std::printf("%-5zu (empty)\n", slot);
        else if (facts.slot == ModuleFacts::Slot::Unknown)
            std::printf("%-5zu (%s)\n", slot, visibleText(facts.problem).c_str());
        else
            std::printf("%-5zu %-11s %-9d %-16s %s\n", slot, facts.kind().c_str(), facts.channels,
                        facts.rangeText().c_str(),
                        deviceWide ? "the device's" : watchdogText(facts).c_str());
        for (size_t channel = 0; channel < facts.channelRanges.size(); ++channel)
            std::printf("%-5s channel %-3zu %-9s %s\n", "", channel, "",
                        facts.channelRanges[channel].c_str());
        if (facts.slot == ModuleFacts::Slot::Module && !first)
            first = &facts;
    }
    if (deviceWide && first)
        std::printf("\nWatchdog of the whole device: %s\n", watchdogText(*first).c_str());
    return 0;
}

} // namespace rack_tool
