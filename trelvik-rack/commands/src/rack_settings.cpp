#include "rack_settings.h"

#include <toml++/toml.h>

#include <sstream>

namespace rack_tool {

namespace {

// A refusal that says the device keeps no such setting, as against a link
// that failed: `notKept` takes its reason.
bool keptOrNot(const CallResult &read, std::string &notKept, std::string &problem) {
    if (read)
        return true;
    if (linkFaultInRefusal(read.reason)) {
        problem = read.reason;
        return false;
    }
    notKept = read.reason;
    return true;
}

// One channel's values of a table, or none when the device keeps none.
bool readValues(ModuleLink &link, int slot, int channels,
                CallResult (ModuleLink::*read)(int, int, int, float &), std::vector<float> &values,
                std::string &notKept, std::string &problem) {
    values.resize(channels);
    for (int channel = 0; channel < channels; ++channel) {
        CallResult r = (link.*read)(slot, channel, channels, values[channel]);
        if (!r && channel == 0) {
            values.clear();
            return keptOrNot(r, notKept, problem);
        }
        if (!r) {
            problem = r.reason;
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<RackSettings> readRackSettings(ModuleLink &link, std::string &problem) {
    std::optional<std::vector<ModuleFacts>> rack = learnRack(link, problem);
    if (!rack)
        return std::nullopt;
    RackSettings settings;
    settings.slots = static_cast<int>(rack->size());
    for (int slot = 0; slot < settings.slots; ++slot) {
        const ModuleFacts &facts = (*rack)[slot];
        if (facts.slot != ModuleFacts::Slot::Module)
            continue;
        ModuleSettings module;
        module.slot = slot;
        module.kind = facts.kind();
        module.channels = facts.channels;
        module.range = facts.rangeText();
        if (!readValues(link, slot, facts.channels, &ModuleLink::readPowerOn, module.powerOn,
                        module.powerOnNotKept, problem) ||
            !readValues(link, slot, facts.channels, &ModuleLink::readSafe, module.safe,
                        module.safeNotKept, problem) ||
            !keptOrNot(link.getWatchdog(slot, module.watchdog), module.watchdogNotKept, problem))
            return std::nullopt;
        settings.modules.push_back(std::move(module));
    }
    return settings;
}

namespace {

std::string quoted(const std::string &text) {
    std::ostringstream out;
    out << toml::value<std::string>(text);
    return out.str();
}

std::string floats(const std::vector<float> &values) {
    std::string out = "[";
    for (size_t i = 0; i < values.size(); ++i) {
        std::string number = numberText(values[i]);
        out += (i ? ", " : "") + number;
    }
    return out + "]";
}

} // namespace

std::string settingsToml(const RackSettings &settings, const std::string &link,
                         const std::string &when) {
    std::string out = "# A rack's settings, saved by trelvik-rack config save from " + link +
                      " at " + when +
                      ".\n# config diff compares a rack with it, config apply writes it;\n"
                      "# not_kept names what the device does not keep, and why.\n"
                      "slots = " +
                      std::to_string(settings.slots) + "\n";
    for (const ModuleSettings &module : settings.modules) {
        out += "\n[[module]]\nslot = " + std::to_string(module.slot) +
               "\nkind = " + quoted(module.kind) +
               "\nchannels = " + std::to_string(module.channels) +
               "\nrange = " + quoted(module.range) + "\n";
        std::string notKept;
        auto either = [&](const std::string &why, const char *key, const std::string &value) {
            if (why.empty())
                out += std::string(key) + " = " + value + "\n";
            else
                notKept += (notKept.empty() ? "" : ", ") + std::string(key) + " = " + quoted(why);
        };
        either(module.powerOnNotKept, "power_on", floats(module.powerOn));
        either(module.safeNotKept, "safe", floats(module.safe));
        either(module.watchdogNotKept, "watchdog",
               "{ enable = " + std::to_string(module.watchdog.enable) +
                   ", timeout = " + std::to_string(module.watchdog.timeout) +
                   ", mode = " + std::to_string(module.watchdog.mode) + " }");
        if (!notKept.empty())
            out += "not_kept = { " + notKept + " }\n";
    }
    return out;
}

namespace {

std::string where(const std::string &path, const toml::source_region &source) {
    return path + ":" + std::to_string(source.begin.line) + ":" +
           std::to_string(source.begin.column);
}

bool readFloats(const toml::node_view<const toml::node> &node, int count, std::vector<float> &out) {
    const toml::array *array = node.as_array();
    if (!array || static_cast<int>(array->size()) != count)
        return false;
    for (const toml::node &item : *array) {
        std::optional<double> value = item.value<double>();
        if (!value)
            return false;
        out.push_back(static_cast<float>(*value));
    }
    return true;
}

} // namespace

std::optional<RackSettings> readSettingsFile(const std::string &path, std::string &problem) {
    toml::parse_result parsed = toml::parse_file(path);
    if (!parsed) {
        problem =
            where(path, parsed.error().source()) + ": " + std::string(parsed.error().description());
        return std::nullopt;
    }
    const toml::table &table = parsed.table();
    RackSettings settings;
    std::optional<int64_t> slots = table["slots"].value<int64_t>();
    if (!slots || *slots < 0 || *slots > 256) {
        problem = path + ": slots, the rack's slot count, is missing or not a count";
        return std::nullopt;
    }
    settings.slots = static_cast<int>(*slots);
    const toml::array *modules = table["module"].as_array();
    if (!modules)
        return settings;
    for (const toml::node &node : *modules) {
        const toml::table *entry = node.as_table();
        ModuleSettings module;
        std::optional<int64_t> slot, channels, enable, timeout, mode;
        std::optional<std::string> kind, range;
        if (entry) {
            const toml::table &e = *entry;
            slot = e["slot"].value<int64_t>();
            channels = e["channels"].value<int64_t>();
            kind = e["kind"].value<std::string>();
            range = e["range"].value<std::string>();
            enable = e["watchdog"]["enable"].value<int64_t>();
            timeout = e["watchdog"]["timeout"].value<int64_t>();
            mode = e["watchdog"]["mode"].value<int64_t>();
            module.powerOnNotKept = e["not_kept"]["power_on"].value_or(std::string());
            module.safeNotKept = e["not_kept"]["safe"].value_or(std::string());
            module.watchdogNotKept = e["not_kept"]["watchdog"].value_or(std::string());
        }
        // Each setting is in the file, or named as not kept, never both.
        auto values = [&](const char *key, const std::string &notKept, std::vector<float> &out) {
            if (!notKept.empty())
                return !(*entry)[key];
            return readFloats((*entry)[key], static_cast<int>(*channels), out);
        };
        bool whole = slot && channels && kind && range && *slot >= 0 &&
                     *slot<settings.slots && * channels> 0 && *channels <= 4096 &&
                     values("power_on", module.powerOnNotKept, module.powerOn) &&
                     values("safe", module.safeNotKept, module.safe) &&
                     (module.watchdogNotKept.empty()
                          ? enable && timeout && mode && *timeout >= 0 && *timeout <= 0xFFFFFFFFLL
                          : !(*entry)["watchdog"]);
        if (!whole) {
            problem = where(path, node.source()) +
                      ": a module needs slot, kind, channels, range, power_on and safe (one "
                      "number per channel) and watchdog = { enable, timeout, mode }, each of "
                      "the last three given or named in not_kept with its reason";
            return std::nullopt;
        }
        module.slot = static_cast<int>(*slot);
        module.channels = static_cast<int>(*channels);
        module.kind = *kind;
        module.range = *range;
        if (module.watchdogNotKept.empty())
            module.watchdog = {static_cast<int>(*enable), static_cast<uint32_t>(*timeout),
                               static_cast<int>(*mode)};
        settings.modules.push_back(std::move(module));
    }
    return settings;
}

namespace {

std::string described(const ModuleSettings *module) {
    if (!module)
        return "empty";
    return module->kind + ", " + std::to_string(module->channels) + " channels, " + module->range;
}

} // namespace

const ModuleSettings *moduleInSlot(const RackSettings &settings, int slot) {
    for (const ModuleSettings &module : settings.modules)
        if (module.slot == slot)
            return &module;
    return nullptr;
}

std::vector<std::string> moduleDifferences(const RackSettings &rack, const RackSettings &file) {
    std::vector<std::string> differences;
    if (rack.slots != file.slots)
        differences.push_back("the rack has " + std::to_string(rack.slots) + " slots, the file " +
                              std::to_string(file.slots));
    for (int slot = 0; slot < std::max(rack.slots, file.slots); ++slot) {
        std::string here = described(moduleInSlot(rack, slot)),
                    there = described(moduleInSlot(file, slot));
        if (here != there)
            differences.push_back("slot " + std::to_string(slot) + ": " + here + " in the rack, " +
                                  there + " in the file");
    }
    return differences;
}

std::vector<std::string> valueDifferences(const RackSettings &rack, const RackSettings &file) {
    std::vector<std::string> differences;
    for (const ModuleSettings &wanted : file.modules) {
        const ModuleSettings *found = moduleInSlot(rack, wanted.slot);
        if (!found || found->channels != wanted.channels)
            continue;
        std::string slot = "slot " + std::to_string(wanted.slot);
        auto compare = [&](const char *name, const std::vector<float> &here,
                           const std::vector<float> &there) {
            if (here.size() != there.size())
                return; // kept on one side only
            for (size_t channel = 0; channel < here.size(); ++channel)
                if (here[channel] != there[channel])
                    differences.push_back(slot + " channel " + std::to_string(channel) + " " +
                                          name + ": " + numberText(here[channel]) +
                                          " in the rack, " + numberText(there[channel]) +
                                          " in the file");
        };
        compare("power-on", found->powerOn, wanted.powerOn);
        compare("safe", found->safe, wanted.safe);
        auto text = [](const WatchdogSettings &w) {
            return "enable " + std::to_string(w.enable) + ", timeout " + std::to_string(w.timeout) +
                   ", mode " + std::to_string(w.mode);
        };
        if (found->watchdogNotKept.empty() && wanted.watchdogNotKept.empty() &&
            !(found->watchdog == wanted.watchdog))
            differences.push_back(slot + " watchdog: " + text(found->watchdog) + " in the rack, " +
                                  text(wanted.watchdog) + " in the file");
    }
    return differences;
}

std::vector<std::string> keptDifferences(const RackSettings &rack, const RackSettings &file,
                                         bool fileOnly) {
    std::vector<std::string> differences;
    for (const ModuleSettings &wanted : file.modules) {
        const ModuleSettings *found = moduleInSlot(rack, wanted.slot);
        if (!found || found->channels != wanted.channels)
            continue;
        std::string slot = "slot " + std::to_string(wanted.slot) + " ";
        auto compare = [&](const char *name, const std::string &here, const std::string &there) {
            if (!here.empty() && there.empty())
                differences.push_back(slot + name + ": in the file, but the device keeps none (" +
                                      here + ")");
            else if (here.empty() && !there.empty() && !fileOnly)
                differences.push_back(slot + name + ": kept by the device, not in the file (" +
                                      there + ")");
        };
        compare("power-on values", found->powerOnNotKept, wanted.powerOnNotKept);
        compare("safe values", found->safeNotKept, wanted.safeNotKept);
        compare("watchdog", found->watchdogNotKept, wanted.watchdogNotKept);
    }
    return differences;
}

} // namespace rack_tool
