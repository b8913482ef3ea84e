#include "profile_reader.h"

#include "file_system.h"
#include "raw_codec.h"
#include "register_map.h"
#include "register_regions.h"

#include <toml++/toml.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <map>
#include <mutex>

namespace rack {

namespace {

// Larger than any profile; a bigger file is not one.
constexpr size_t kMaxProfileBytes = 256 * 1024;

// Reads one profile, keeping every fault with the place it was found.
class Reader {
public:
    explicit Reader(const std::string &path) : path_(path) {}

    std::vector<ProfileError> &errors() { return errors_; }

    void fail(const toml::source_region &where, std::string what) {
        errors_.push_back({path_, static_cast<int>(where.begin.line),
                           static_cast<int>(where.begin.column), std::move(what)});
    }
    void fail(const toml::node *node, std::string what) {
        if (node)
            fail(node->source(), std::move(what));
        else
            errors_.push_back({path_, 0, 0, std::move(what)});
    }

    // A run of registers the profile gives one role, checked when the whole
    // profile has been read (checkRegions).
    void region(const toml::table &table, std::string_view key, int64_t first, int64_t count,
                int group) {
        regions_.push_back({std::string(key), first, count, group});
        const toml::node *node = table.get(key);
        regionNodes_.push_back(node ? node : &table);
    }

    void checkRegions() {
        for (const RegionFault &fault : regionFaults(regions_))
            fail(regionNodes_[fault.region], fault.what);
    }

    // Only the keys the format has: a misspelt key is a fault, not a
    // setting silently left at its default.
    void onlyKeys(const toml::table &table, std::initializer_list<std::string_view> keys,
                  std::string_view where) {
        for (auto &&[key, node] : table) {
            if (std::find(keys.begin(), keys.end(), key.str()) == keys.end())
                fail(&node,
                     "unknown key \"" + std::string(key.str()) + "\" in " + std::string(where));
        }
    }

    const toml::table *table(const toml::table &parent, std::string_view key, bool required) {
        const toml::node *node = parent.get(key);
        if (!node) {
            if (required)
                fail(&parent, "expected a table [" + std::string(key) + "]");
            return nullptr;
        }
        if (!node->is_table()) {
            fail(node, "expected \"" + std::string(key) + "\" to be a table");
            return nullptr;
        }
        return node->as_table();
    }

    std::optional<int64_t> integer(const toml::table &table, std::string_view key, int64_t low,
                                   int64_t high, bool required) {
        const toml::node *node = table.get(key);
        if (!node) {
            if (required)
                fail(&table, "expected \"" + std::string(key) + "\", an integer");
            return std::nullopt;
        }
        std::optional<int64_t> value = node->value_exact<int64_t>();
        if (!value || *value < low || *value > high) {
            fail(node, "expected \"" + std::string(key) + "\" to be an integer from " +
                           std::to_string(low) + " to " + std::to_string(high));
            return std::nullopt;
        }
        return value;
    }

    int integer(const toml::table &table, std::string_view key, int64_t low, int64_t high,
                int fallback) {
        return static_cast<int>(integer(table, key, low, high, false).value_or(fallback));
    }

    int address(const toml::table &table, std::string_view key) {
        return static_cast<int>(integer(table, key, 0, 0xFFFF, true).value_or(0));
    }

    std::optional<double> number(const toml::table &table, std::string_view key) {
        const toml::node *node = table.get(key);
        std::optional<double> value = node ? node->value<double>() : std::nullopt;
        // A value goes through the library as a float: it must hold it.
        if (!value || !std::isfinite(static_cast<float>(*value))) {
            fail(node ? node : &table,
                 "expected \"" + std::string(key) + "\", a number a float can hold");
            return std::nullopt;
        }
        return value;
    }

    std::optional<std::string> text(const toml::table &table, std::string_view key, bool required) {
        const toml::node *node = table.get(key);
        if (!node) {
            if (required)
                fail(&table, "expected \"" + std::string(key) + "\", a string");
            return std::nullopt;
        }
        std::optional<std::string> value = node->value_exact<std::string>();
        if (!value)
            fail(node, "expected \"" + std::string(key) + "\" to be a string");
        return value;
    }

    // One of the words given; the first is the default when the key is absent.
    std::string choice(const toml::table &table, std::string_view key,
                       std::initializer_list<std::string_view> words, bool required = false) {
        return choiceOf(table, key, std::vector<std::string_view>(words), required);
    }
    std::string choiceOf(const toml::table &table, std::string_view key,
                         const std::vector<std::string_view> &words, bool required = false) {
        std::optional<std::string> word = text(table, key, required);
        if (!word)
            return std::string(*words.begin());
        if (std::find(words.begin(), words.end(), *word) != words.end())
            return *word;
        std::string expected;
        for (std::string_view each : words)
            expected += (expected.empty() ? "\"" : ", \"") + std::string(each) + "\"";
        fail(table.get(key), "expected \"" + std::string(key) + "\" to be one of " + expected);
        return std::string(*words.begin());
    }

    // A non-empty text that says, in plain words, why a call cannot be carried.
    std::string reason(const toml::table &table, std::string_view key) {
        std::optional<std::string> words = text(table, key, true);
        if (words && words->empty())
            fail(table.get(key), "expected \"" + std::string(key) + "\" to say why");
        return words.value_or("");
    }

    void transport(const toml::table &device, Profile &profile) {
        const toml::table *transport = table(device, "transport", false);
        if (!transport)
            return;
        onlyKeys(*transport, {"port", "baud", "parity", "data_bits", "stop_bits"}, "[transport]");
        profile.port = integer(*transport, "port", 1, 65535, profile.port);
        profile.baud = integer(*transport, "baud", 50, 4000000, profile.baud);
        std::string parity = choice(*transport, "parity", {"E", "N", "O"});
        profile.parity = parity.front();
        profile.dataBits = integer(*transport, "data_bits", 5, 8, profile.dataBits);
        profile.stopBits = integer(*transport, "stop_bits", 1, 2, profile.stopBits);
    }

    void slots(const toml::table &device, Profile &profile) {
        const toml::table *slots = table(device, "slots", true);
        if (!slots)
            return;
        std::string kind =
            choice(*slots, "kind", {"rack-blocks", "unit-id", "coupler", "declared"}, true);
        if (kind == "rack-blocks")
            onlyKeys(*slots, {"kind", "first", "last", "stride", "identity"}, "[slots]");
        else
            onlyKeys(*slots,
                     {"kind", "unit", "first", "last", "module_list", "module_list_length",
                      "coupler_id", "modules"},
                     "[slots]");
        profile.slots = kind == "unit-id"    ? Profile::Slots::UnitId
                        : kind == "coupler"  ? Profile::Slots::Coupler
                        : kind == "declared" ? Profile::Slots::Declared
                                             : Profile::Slots::RackBlocks;
        // Unit 0 is the RTU broadcast address, which no device answers.
        profile.unit = integer(*slots, "unit", 1, 255, 1);
        int lowest = profile.slots == Profile::Slots::UnitId ? 1 : 0;
        profile.firstSlot = integer(*slots, "first", lowest, 255, 1);
        profile.lastSlot = integer(*slots, "last", lowest, 255, 247);
        if (profile.firstSlot > profile.lastSlot)
            fail(slots->get("last"), "expected \"last\" to be \"first\" or more");
        if (profile.slots == Profile::Slots::Coupler) {
            profile.moduleList = address(*slots, "module_list");
            profile.moduleListLength =
                static_cast<int>(integer(*slots, "module_list_length", 2, 125, true).value_or(2));
            profile.couplerId = integer(*slots, "coupler_id", 0, 0xFFFF, 0);
        }
        if (profile.slots == Profile::Slots::Declared) {
            strings(*slots, "modules", profile.declared, "the modules' names, by position");
            profile.firstSlot = 1;
            profile.lastSlot = std::max<int>(1, static_cast<int>(profile.declared.size()));
        }
    }

    // A range's raw end: a count the encoding holds, whole unless it is a
    // float, and kept as the float the register will hold.
    double rawEnd(const toml::table &table, std::string_view key, const RawFormat &format) {
        const toml::node *node = table.get(key);
        std::optional<double> value = node ? node->value<double>() : std::nullopt;
        // Inside the encoding's counts, a whole count survives the trip
        // through an integer.
        if (!value || !(*value >= format.lowest && *value <= format.highest) ||
            (format.whole && static_cast<double>(static_cast<int64_t>(*value)) != *value)) {
            fail(node ? node : &table, "expected \"" + std::string(key) + "\", " +
                                           (format.whole ? "a whole count" : "a number") +
                                           " that a " + std::string(format.name) +
                                           " register can hold");
            return 0;
        }
        return format.whole ? *value : static_cast<float>(*value);
    }

    std::optional<ProfileRange> range(const toml::table &table, bool coded,
                                      const RawFormat &format) {
        onlyKeys(table, {"code", "low", "high", "unit", "raw_low", "raw_high"}, "a range");
        ProfileRange range;
        if (coded)
            range.code = static_cast<uint16_t>(integer(table, "code", 0, 0xFFFF, true).value_or(0));
        std::optional<double> low = number(table, "low"), high = number(table, "high");
        range.unit = choice(table, "unit", {"V", "mA"}, true);
        range.rawLow = rawEnd(table, "raw_low", format);
        range.rawHigh = rawEnd(table, "raw_high", format);
        if (!low || !high)
            return std::nullopt;
        range.low = static_cast<float>(*low);
        range.high = static_cast<float>(*high);
        if (!(range.low < range.high))
            fail(&table, "expected \"low\" below \"high\"");
        if (range.rawLow == range.rawHigh)
            fail(&table, "expected \"raw_low\" and \"raw_high\" to differ");
        return range;
    }

    // The raw encoding and, for a 32-bit one, its word order; a float is
    // never rounded to steps.
    const RawFormat &rawEncoding(const toml::table &table, ProfileModule &module) {
        std::vector<std::string_view> names;
        for (const RawFormat &format : rawFormats())
            names.push_back(format.name);
        const RawFormat &format = *rawFormatNamed(choiceOf(table, "raw", names));
        module.raw = format.encoding;
        if (const toml::node *order = table.get("word_order")) {
            std::span<const std::string_view> orders = wordOrderNames();
            const std::string named = choiceOf(table, "word_order", {orders.begin(), orders.end()});
            module.wordOrder = static_cast<WordOrder>(
                std::find(orders.begin(), orders.end(), named) - orders.begin());
            if (format.words != 2)
                fail(order, "expected \"word_order\" only with a 32-bit \"raw\"");
        }
        if (!format.whole && table.get("step"))
            fail(table.get("step"), "expected no \"step\" with a float32 \"raw\": a float is "
                                    "written as it is");
        return format;
    }

    // Registers of one bit per channel that take its output to digital use.
    void digitalUse(const toml::table &table, ProfileModule &module) {
        if (table.get("digital_outputs"))
            module.digitalOutputs = address(table, "digital_outputs");
        if (table.get("digital_defaults"))
            module.digitalDefaults = address(table, "digital_defaults");
    }

    void module(const toml::table &table, Profile &profile) {
        onlyKeys(table,
                 {"name", "id", "channels", "write", "read", "read_reason", "raw", "step", "range",
                  "ranges", "range_code", "digital_outputs", "digital_defaults", "mapping",
                  "word_order"},
                 "a [[module]]");
        ProfileModule module;
        module.name = text(table, "name", true).value_or("");
        if (std::optional<int64_t> id = integer(table, "id", 0, 0xFFFF, false))
            module.id = static_cast<int>(*id);
        else if (profile.slots == Profile::Slots::Coupler)
            fail(&table, "expected \"id\", what the coupler's module list shows for it");
        module.channels = static_cast<int>(integer(table, "channels", 1, 125, true).value_or(1));
        module.writeAddress = address(table, "write");
        module.controlWord = choice(table, "mapping", {"compact", "complete"}) == "complete";
        if (table.get("read"))
            module.readAddress = address(table, "read");
        else
            module.readReason = reason(table, "read_reason");
        digitalUse(table, module);
        const RawFormat &format = rawEncoding(table, module);
        module.step = integer(table, "step", 1, 0x8000, 1);
        if (const toml::node *fixed = table.get("range")) {
            if (!fixed->is_table())
                fail(fixed, "expected \"range\" to be a table");
            else if (std::optional<ProfileRange> one = range(*fixed->as_table(), false, format))
                module.ranges.push_back(*one);
        } else if (const toml::node *coded = table.get("ranges")) {
            module.rangeCode = address(table, "range_code");
            const toml::array *list = coded->as_array();
            if (!list || list->empty())
                fail(coded, "expected \"ranges\" to be a list of ranges with their codes");
            else
                for (const toml::node &each : *list) {
                    if (!each.is_table())
                        fail(&each, "expected a range with its code");
                    else if (std::optional<ProfileRange> one =
                                 range(*each.as_table(), true, format))
                        module.ranges.push_back(*one);
                }
        } else {
            fail(&table, "expected \"range\", or \"ranges\" with \"range_code\"");
        }
        // A code names one range: a second would never be chosen.
        for (auto each = module.ranges.begin(); each != module.ranges.end(); ++each) {
            if (each->code && std::any_of(module.ranges.begin(), each, [&](const ProfileRange &r) {
                    return r.code == each->code;
                })) {
                fail(table.get("ranges"), "expected each range's \"code\" to differ: " +
                                              std::to_string(*each->code) + " is given twice");
                break;
            }
        }
        for (const ProfileRange &each : module.ranges) {
            if (format.whole && std::abs(each.rawHigh - each.rawLow) < module.step)
                fail(&table, "expected \"step\" to be no wider than each range's raw counts");
        }
        profile.modules.push_back(std::move(module));
    }

    void stored(const toml::table &device, Profile &profile) {
        const toml::table *stored = table(device, "stored", true);
        if (!stored)
            return;
        onlyKeys(*stored, {"kind", "reason", "power_on", "safe", "shared"}, "[stored]");
        std::string kind = choice(*stored, "kind", {"none", "separate", "shared"}, true);
        if (kind == "none") {
            profile.stored.kind = ProfileStored::Kind::None;
            profile.stored.reason = reason(*stored, "reason");
        } else if (kind == "separate") {
            profile.stored.kind = ProfileStored::Kind::Separate;
            profile.stored.powerOn = address(*stored, "power_on");
            profile.stored.safe = address(*stored, "safe");
        } else {
            profile.stored.kind = ProfileStored::Kind::Shared;
            profile.stored.powerOn = address(*stored, "shared");
        }
    }

    std::vector<ProfileWrite> writes(const toml::table &table, std::string_view key) {
        std::vector<ProfileWrite> list;
        const toml::node *node = table.get(key);
        const toml::array *array = node ? node->as_array() : nullptr;
        if (!array || array->empty()) {
            fail(node ? node : &table,
                 "expected \"" + std::string(key) + "\", a list of { register, value }");
            return list;
        }
        for (const toml::node &each : *array) {
            if (const toml::table *write = each.as_table()) {
                onlyKeys(*write, {"register", "value"}, "a write");
                list.push_back(
                    {address(*write, "register"),
                     static_cast<uint16_t>(integer(*write, "value", 0, 0xFFFF, true).value_or(0))});
            } else {
                fail(&each, "expected { register = ..., value = ... }");
            }
        }
        return list;
    }

    void watchdog(const toml::table &device, Profile &profile) {
        const toml::table *watchdog = table(device, "watchdog", true);
        if (!watchdog)
            return;
        onlyKeys(*watchdog,
                 {"kind", "reason", "timeout", "unit_ms", "max", "scope", "trigger", "reset",
                  "reset_reason", "refresh_reason", "stop", "stop_before_setting", "set_reason",
                  "armed_by", "default"},
                 "[watchdog]");
        ProfileWatchdog &dog = profile.watchdog;
        if (choice(*watchdog, "kind", {"none", "timeout"}, true) == "none") {
            dog.reason = reason(*watchdog, "reason");
            return;
        }
        dog.present = true;
        dog.timeout = address(*watchdog, "timeout");
        dog.unitMs = static_cast<int>(integer(*watchdog, "unit_ms", 1, 60000, true).value_or(100));
        dog.max = integer(*watchdog, "max", 1, 0xFFFF, 0xFFFF);
        dog.deviceWide = choice(*watchdog, "scope", {"module", "device"}, true) == "device";
        if (watchdog->get("trigger"))
            dog.trigger = address(*watchdog, "trigger");
        if (watchdog->get("refresh_reason"))
            dog.refreshReason = reason(*watchdog, "refresh_reason");
        std::string reset =
            choice(*watchdog, "reset", {"unsupported", "sequence", "next-write"}, true);
        if (reset == "sequence") {
            dog.reset = ProfileWatchdog::Reset::Sequence;
            dog.stop = writes(*watchdog, "stop");
        } else if (reset == "next-write") {
            dog.reset = ProfileWatchdog::Reset::NextWrite;
        } else {
            dog.resetReason = reason(*watchdog, "reset_reason");
        }
        if (const toml::node *before = watchdog->get("stop_before_setting")) {
            std::optional<bool> value = before->value_exact<bool>();
            if (!value)
                fail(before, "expected \"stop_before_setting\" to be true or false");
            dog.stopBeforeSetting = value.value_or(false);
            if (dog.stopBeforeSetting && dog.stop.empty())
                fail(before, "expected \"stop\": the writes that stop the watchdog");
        }
        watchdogStart(*watchdog, dog);
    }

    // When the watchdog takes its time and starts, and what it holds first.
    void watchdogStart(const toml::table &watchdog, ProfileWatchdog &dog) {
        if (watchdog.get("set_reason"))
            dog.setReason = reason(watchdog, "set_reason");
        dog.armedByWrite =
            choice(watchdog, "armed_by", {"setting", "output-write"}) == "output-write";
        dog.factory = integer(watchdog, "default", 0, dog.max, 0);
        if (dog.armedByWrite && dog.trigger)
            fail(watchdog.get("armed_by"), "expected no \"trigger\" with \"armed_by\" = "
                                           "\"output-write\"");
    }

    // Slots that are blocks of Trelvik's own map: where in each block its
    // identity, values, watchdog settings and command register lie, each
    // inside the block and every block inside the 16-bit address space.
    void blocks(const toml::table &device, Profile &profile) {
        namespace map = modbus_map;
        const toml::table *slots = device.get("slots")->as_table();
        ProfileBlocks &blocks = profile.blocks;
        blocks.stride = static_cast<int>(integer(*slots, "stride", 1, 0x10000, true).value_or(1));
        if ((int64_t{profile.lastSlot} + 1) * blocks.stride > 0x10000) {
            const toml::node *last = slots->get("last");
            fail(last ? last : slots, "expected the last slot's block to end by register 65535");
        }
        auto offset = [&](const toml::table &table, std::string_view key, int width) {
            std::optional<int64_t> at = integer(table, key, 0, 0xFFFF, true);
            if (at && *at + width > blocks.stride)
                fail(table.get(key), "expected \"" + std::string(key) + "\" to leave its " +
                                         std::to_string(width) + " registers inside the block");
            return static_cast<int>(at.value_or(0));
        };
        blocks.identity = offset(*slots, "identity", map::kIdentityCount);
        if (const toml::table *values = table(device, "values", true)) {
            onlyKeys(*values, {"outputs", "power_on", "safe"}, "[values]");
            blocks.outputs = offset(*values, "outputs", 2 * map::kMaxChannels);
            blocks.powerOn = offset(*values, "power_on", 2 * map::kMaxChannels);
            blocks.safe = offset(*values, "safe", 2 * map::kMaxChannels);
        }
        if (const toml::table *watchdog = table(device, "watchdog", true)) {
            onlyKeys(*watchdog, {"kind", "settings"}, "[watchdog]");
            choice(*watchdog, "kind", {"settings"}, true);
            blocks.watchdog = offset(*watchdog, "settings", map::kWatchdogCount);
        }
        if (const toml::table *commands = table(device, "commands", true)) {
            onlyKeys(*commands, {"register", "refresh", "reset"}, "[commands]");
            blocks.command = offset(*commands, "register", 1);
            blocks.refresh =
                static_cast<uint16_t>(integer(*commands, "refresh", 0, 0xFFFF, true).value_or(0));
            blocks.reset =
                static_cast<uint16_t>(integer(*commands, "reset", 0, 0xFFFF, true).value_or(0));
            if (blocks.refresh == blocks.reset)
                fail(commands, "expected \"refresh\" and \"reset\" to differ");
        }
        if (!errors_.empty())
            return;
        // Each block's parts, by their offsets: none may share a register.
        region(*slots, "identity", blocks.identity, map::kIdentityCount, 0);
        const toml::table &values = *device.get("values")->as_table();
        region(values, "outputs", blocks.outputs, 2 * map::kMaxChannels, 1);
        region(values, "power_on", blocks.powerOn, 2 * map::kMaxChannels, 2);
        region(values, "safe", blocks.safe, 2 * map::kMaxChannels, 3);
        region(*device.get("watchdog")->as_table(), "settings", blocks.watchdog,
               map::kWatchdogCount, 4);
        region(*device.get("commands")->as_table(), "register", blocks.command, 1, 5);
        checkRegions();
    }

    void save(const toml::table &device, Profile &profile) {
        if (const toml::table *save = table(device, "save", false)) {
            onlyKeys(*save, {"register", "value"}, "[save]");
            profile.save = ProfileWrite{
                address(*save, "register"),
                static_cast<uint16_t>(integer(*save, "value", 0, 0xFFFF, true).value_or(0))};
        }
    }

    void exceptions(const toml::table &device, Profile &profile) {
        const toml::node *node = device.get("safe_state_exceptions");
        if (!node)
            return;
        const toml::array *list = node->as_array();
        if (!list) {
            fail(node, "expected \"safe_state_exceptions\" to be a list of exception codes");
            return;
        }
        for (const toml::node &each : *list) {
            std::optional<int64_t> code = each.value_exact<int64_t>();
            if (!code || *code < 1 || *code > 255)
                fail(&each, "expected an exception code from 1 to 255");
            else
                profile.safeStateExceptions.push_back(static_cast<int>(*code));
        }
    }

    void strings(const toml::table &device, std::string_view key, std::vector<std::string> &out,
                 std::string_view what) {
        const toml::node *node = device.get(key);
        const toml::array *list = node ? node->as_array() : nullptr;
        if (!list || list->empty()) {
            fail(node ? node : &device,
                 "expected \"" + std::string(key) + "\", " + std::string(what));
            return;
        }
        for (const toml::node &each : *list) {
            if (std::optional<std::string> page = each.value_exact<std::string>())
                out.push_back(*page);
            else
                fail(&each, "expected a string");
        }
    }

    // [[terminal]]: behind a coupler that lists its modules, the ones it
    // may list that carry no analog outputs of the profile's.
    void terminals(const toml::table &root, Profile &profile) {
        const toml::node *node = root.get("terminal");
        if (!node)
            return;
        const toml::array *list = node->as_array();
        if (!list || profile.slots != Profile::Slots::Coupler) {
            fail(node, "expected [[terminal]] only with coupler slots, as a list of tables");
            return;
        }
        for (const toml::node &each : *list) {
            const toml::table *terminal = each.as_table();
            if (!terminal) {
                fail(&each, "expected [[terminal]] to be a table");
                continue;
            }
            onlyKeys(*terminal, {"id", "output_words"}, "a [[terminal]]");
            ProfileTerminal known;
            known.id = static_cast<int>(integer(*terminal, "id", 0, 0x7FFF, true).value_or(0));
            known.outputWords =
                static_cast<int>(integer(*terminal, "output_words", 0, 125, true).value_or(0));
            if (profile.moduleWithId(known.id) || profile.terminalWithId(known.id))
                fail(&each, "expected each [[terminal]]'s \"id\" to be no other module's");
            profile.terminals.push_back(known);
        }
    }

    void device(const toml::table &root, Profile &profile) {
        onlyKeys(root,
                 {"name", "description", "manuals", "transport", "slots", "module", "stored",
                  "watchdog", "save", "safe_state_exceptions", "values", "commands", "terminal"},
                 "the profile");
        std::optional<std::string> name = text(root, "name", true);
        profile.name = name.value_or("");
        if (name && !isProfileName(*name))
            fail(root.get("name"), "expected \"name\" of a-z, 0-9, '-', '_' and '.'");
        profile.description = text(root, "description", true).value_or("");
        strings(root, "manuals", profile.manuals, "the manual pages the profile follows");
        transport(root, profile);
        slots(root, profile);
        const toml::node *slotsNode = root.get("slots");
        const bool rackBlocks = profile.slots == Profile::Slots::RackBlocks;
        if (rackBlocks && slotsNode && slotsNode->is_table()) {
            for (std::string_view key :
                 {"module", "stored", "save", "safe_state_exceptions", "terminal"})
                if (const toml::node *other = root.get(key))
                    fail(other, "unknown key \"" + std::string(key) +
                                    "\" in a profile of rack-blocks slots");
            blocks(root, profile);
            return;
        }
        for (std::string_view key : {"values", "commands"})
            if (const toml::node *blocksOnly = root.get(key))
                fail(blocksOnly, "expected [" + std::string(key) + "] only with rack-blocks slots");
        const toml::node *modules = root.get("module");
        const toml::array *list = modules ? modules->as_array() : nullptr;
        if (!list || list->empty())
            fail(modules ? modules : &root, "expected at least one [[module]]");
        else
            for (const toml::node &each : *list) {
                if (const toml::table *module = each.as_table())
                    this->module(*module, profile);
                else
                    fail(&each, "expected [[module]] to be a table");
            }
        for (const std::string &name : profile.declared) {
            if (!profile.moduleNamed(name))
                fail(root.get("slots"), "expected each of the slots' modules to be a [[module]]'s "
                                        "name: \"" +
                                            name + "\" is none");
        }
        terminals(root, profile);
        stored(root, profile);
        watchdog(root, profile);
        save(root, profile);
        exceptions(root, profile);
        if (errors_.empty())
            regions(root, *list, profile);
    }

    // How far past channel 0's register a module's outputs can lie: behind a
    // coupler the outputs of the modules before it come first, up to as many
    // as its module list can hold; where the profile declares the modules,
    // as far as they reach.
    int64_t outputSpan(const Profile &profile, const ProfileModule &module) const {
        if (profile.slots == Profile::Slots::Declared) {
            int64_t offset = 0, span = 0;
            for (const std::string &name : profile.declared) {
                const ProfileModule *each = profile.moduleNamed(name);
                if (each == &module)
                    span = std::max(span, offset + module.channels);
                offset += each->channels;
            }
            return std::max<int64_t>(span, module.channels);
        }
        if (profile.slots == Profile::Slots::Coupler) {
            int widest = 0;
            for (const ProfileModule &each : profile.modules)
                widest = std::max(widest, each.channels);
            int64_t positions = std::min(profile.lastSlot, profile.moduleListLength - 1);
            return std::max<int64_t>(positions - 1, 0) * widest + module.channels;
        }
        return module.channels;
    }

    enum Group { Outputs, RangeCodes, PowerOn, Safe, ModuleList, Timeout, Trigger, Save };

    void regions(const toml::table &root, const toml::array &modules, const Profile &profile) {
        int widest = 0;
        size_t index = 0;
        for (const toml::node &each : modules) {
            const toml::table &table = *each.as_table();
            const ProfileModule &module = profile.modules[index++];
            widest = std::max(widest, module.channels);
            int64_t span = outputSpan(profile, module);
            region(table, "write", module.writeAddress, span, Outputs);
            if (module.readAddress)
                region(table, "read", *module.readAddress, span, Outputs);
            if (module.rangeCode)
                region(table, "range_code", *module.rangeCode, module.channels, RangeCodes);
        }
        if (profile.slots == Profile::Slots::Coupler)
            region(*root.get("slots")->as_table(), "module_list", profile.moduleList,
                   profile.moduleListLength, ModuleList);
        const toml::table &stored = *root.get("stored")->as_table();
        if (profile.stored.kind == ProfileStored::Kind::Separate) {
            region(stored, "power_on", profile.stored.powerOn, widest, PowerOn);
            region(stored, "safe", profile.stored.safe, widest, Safe);
        } else if (profile.stored.kind == ProfileStored::Kind::Shared) {
            region(stored, "shared", profile.stored.powerOn, widest, PowerOn);
        }
        const toml::table &watchdog = *root.get("watchdog")->as_table();
        if (profile.watchdog.present) {
            region(watchdog, "timeout", profile.watchdog.timeout, 1, Timeout);
            if (profile.watchdog.trigger)
                region(watchdog, "trigger", *profile.watchdog.trigger, 1, Trigger);
        }
        if (profile.save)
            region(*root.get("save")->as_table(), "register", profile.save->address, 1, Save);
        checkRegions();
    }

private:
    const std::string &path_;
    std::vector<ProfileError> errors_;
    std::vector<RegisterRegion> regions_;
    std::vector<const toml::node *> regionNodes_;
};

} // namespace

std::string ProfileError::text() const {
    std::string place = path;
    if (line > 0)
        place += ":" + std::to_string(line) + ":" + std::to_string(column);
    return place + ": " + what;
}

ProfileReading readProfile(std::string_view text, const std::string &path) {
    ProfileReading reading;
    Reader reader(path);
    if (text.size() > kMaxProfileBytes) {
        reader.fail(nullptr,
                    "larger than any profile (" + std::to_string(kMaxProfileBytes) + " bytes)");
        reading.errors = std::move(reader.errors());
        return reading;
    }
    // Profiles are ASCII: the TOML reader's Unicode tables reach an
    // unreachable branch on some characters (U+FB26 to U+FEFE), and a
    // profile names registers, not prose.
    int line = 1, column = 1;
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(c));
            reading.errors.push_back(
                {path, line, column, std::string("expected ASCII text, not the byte ") + hex});
            return reading;
        }
        if (c == '\n') {
            ++line;
            column = 1;
        } else {
            ++column;
        }
    }
    toml::parse_result parsed = toml::parse(text, path);
    if (!parsed) {
        const toml::parse_error &error = parsed.error();
        reading.errors.push_back({path, static_cast<int>(error.source().begin.line),
                                  static_cast<int>(error.source().begin.column),
                                  std::string(error.description())});
        return reading;
    }
    Profile profile;
    reader.device(parsed.table(), profile);
    if (!reader.errors().empty()) {
        reading.errors = std::move(reader.errors());
        return reading;
    }
    reading.profile = std::move(profile);
    return reading;
}

namespace {

// The reading of the built-in profile of that name, null where none has it.
// Read once: every open of a link without a profile of the user's own takes
// one.
const ProfileReading *readBuiltin(std::string_view name) {
    for (const BuiltinProfile &builtin : builtinProfiles()) {
        if (builtin.name != name)
            continue;
        static std::mutex lock;
        static std::map<std::string, ProfileReading, std::less<>> read;
        std::scoped_lock guard(lock);
        auto found = read.find(name);
        if (found == read.end()) {
            ProfileReading fresh =
                readProfile(builtin.text, "built-in profile " + std::string(name));
            if (fresh.profile)
                fresh.profile->source = "built in";
            found = read.emplace(std::string(name), std::move(fresh)).first;
        }
        return &found->second;
    }
    return nullptr;
}

} // namespace

std::optional<Profile> builtinProfile(std::string_view name) {
    const ProfileReading *builtin = readBuiltin(name);
    return builtin ? builtin->profile : std::nullopt;
}

ProfileReading findProfile(std::string_view name) {
    ProfileReading reading;
    if (!isProfileName(name)) {
        reading.errors.push_back(
            {std::string(name), 0, 0, "not a profile name (a-z, 0-9, '-', '_' and '.')"});
        return reading;
    }
    if (std::string directory = fs::userProfileDirectory(); !directory.empty()) {
#ifdef _WIN32
        std::string path = directory + "\\" + std::string(name) + ".toml";
#else
        std::string path = directory + "/" + std::string(name) + ".toml";
#endif
        std::string text;
        switch (fs::readFile(path, kMaxProfileBytes, text)) {
        case fs::ReadResult::Read:
            reading = readProfile(text, path);
            if (reading.profile) {
                reading.profile->source = path;
                if (reading.profile->name != name)
                    reading = {std::nullopt,
                               {{path, 0, 0,
                                 "names the profile \"" + reading.profile->name + "\", not \"" +
                                     std::string(name) + "\""}}};
            }
            return reading;
        case fs::ReadResult::Missing:
            break;
        case fs::ReadResult::NotOurs:
            reading.errors.push_back({path, 0, 0, "not a regular file of at most 256 KiB"});
            return reading;
        case fs::ReadResult::Unreadable:
            reading.errors.push_back({path, 0, 0, "cannot be read"});
            return reading;
        }
    }
    if (const ProfileReading *builtin = readBuiltin(name))
        return *builtin;
    reading.errors.push_back(
        {std::string(name), 0, 0,
         "no such profile (none built in, and no file " +
             (fs::userProfileDirectory().empty()
                  ? std::string("in the user's profile directory")
                  : fs::userProfileDirectory() + "/" + std::string(name) + ".toml") +
             ")"});
    return reading;
}

} // namespace rack
