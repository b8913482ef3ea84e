#include "rack_memory.h"

#include <charconv>

namespace rack {

namespace {

constexpr std::string_view kHeader = "trelvik-rack-memory 1";

template <typename Number> void appendNumber(std::string &text, Number number) {
    char buffer[32];
    auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, number);
    text.append(buffer, error == std::errc{} ? end : buffer);
}

// Splits a line into its words; returns false if it has more than fit.
template <size_t N>
bool splitWords(std::string_view line, std::array<std::string_view, N> &words, size_t &count) {
    count = 0;
    while (!line.empty()) {
        size_t start = line.find_first_not_of(' ');
        if (start == std::string_view::npos)
            break;
        line.remove_prefix(start);
        size_t length = std::min(line.find(' '), line.size());
        if (count == N)
            return false;
        words[count++] = line.substr(0, length);
        line.remove_prefix(length);
    }
    return true;
}

template <typename Number> bool parseNumber(std::string_view word, Number &number) {
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), number);
    return error == std::errc{} && end == word.data() + word.size();
}

bool parseSlot(std::string_view word, const Layout &layout, int &slot) {
    return parseNumber(word, slot) && slot >= 0 && slot < kSlotCount && layout[slot].has_value();
}

} // namespace

bool isValidWatchdogConfig(const WatchdogConfig &config) {
    return (config.enable == 0 || config.enable == 1) && config.timeout >= 0 &&
           config.timeout <= kMaxWatchdogTimeout && config.mode == 0;
}

namespace {

// Files written before disarming checked the timeout hold a disarmed
// watchdog with any timeout: they still load, as they stand.
bool isStoredWatchdogConfig(const WatchdogConfig &config) {
    return isValidWatchdogConfig(config) || (config.enable == 0 && config.mode == 0);
}

} // namespace

RackMemory factoryMemory(const Layout &layout) {
    RackMemory memory;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (layout[slot])
            memory[slot].channels.resize(layout[slot]->channels);
    }
    return memory;
}

std::string formatMemory(const RackMemory &memory, const Layout &layout) {
    std::string text = "# Non-volatile memory of the rack's AO modules; trelvik-rack shows it\n";
    text.append(kHeader).append("\n");
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (!layout[slot])
            continue;
        const ModuleMemory &module = memory[slot];
        text.append("wdt ");
        appendNumber(text, slot);
        for (int number : {module.watchdog.enable, module.watchdog.timeout, module.watchdog.mode}) {
            text.append(" ");
            appendNumber(text, number);
        }
        text.append("\n");
        // Written for every module, so that the flag has its place before
        // it is set (StateFile::markSafeState).
        text.append("safe-state ");
        appendNumber(text, slot);
        text.append(module.safeState ? " 1\n" : " 0\n");
        for (size_t channel = 0; channel < module.channels.size(); ++channel) {
            text.append("ao ");
            appendNumber(text, slot);
            text.append(" ");
            appendNumber(text, channel);
            text.append(" ");
            appendNumber(text, module.channels[channel].powerOn);
            text.append(" ");
            appendNumber(text, module.channels[channel].safe);
            text.append("\n");
        }
    }
    text.append("end\n");
    return text;
}

std::optional<RackMemory> parseMemory(std::string_view text, const Layout &layout) {
    RackMemory memory = factoryMemory(layout);
    std::array<bool, kSlotCount> watchdogSeen{};
    std::array<bool, kSlotCount> safeStateSeen{};
    std::array<std::vector<bool>, kSlotCount> channelSeen;
    for (int slot = 0; slot < kSlotCount; ++slot)
        channelSeen[slot].resize(memory[slot].channels.size());

    bool headerSeen = false;
    bool endSeen = false;
    while (!text.empty()) {
        size_t length = text.find('\n');
        std::string_view line = text.substr(0, length);
        text.remove_prefix(length == std::string_view::npos ? text.size() : length + 1);
        if (line.empty() || line.front() == '#')
            continue;
        if (endSeen)
            return std::nullopt;
        if (!headerSeen) {
            if (line != kHeader)
                return std::nullopt;
            headerSeen = true;
            continue;
        }

        std::array<std::string_view, 5> words;
        size_t count = 0;
        if (!splitWords(line, words, count) || count == 0)
            return std::nullopt;
        int slot = 0;
        if (words[0] == "end" && count == 1) {
            endSeen = true;
        } else if (words[0] == "wdt" && count == 5 && parseSlot(words[1], layout, slot)) {
            WatchdogConfig &config = memory[slot].watchdog;
            if (watchdogSeen[slot] || !parseNumber(words[2], config.enable) ||
                !parseNumber(words[3], config.timeout) || !parseNumber(words[4], config.mode) ||
                !isStoredWatchdogConfig(config))
                return std::nullopt;
            watchdogSeen[slot] = true;
        } else if (words[0] == "safe-state" && (count == 2 || count == 3) &&
                   parseSlot(words[1], layout, slot)) {
            // "safe-state SLOT" alone, as older files have it, is set.
            if (safeStateSeen[slot] || (count == 3 && words[2] != "0" && words[2] != "1"))
                return std::nullopt;
            memory[slot].safeState = count == 2 || words[2] == "1";
            safeStateSeen[slot] = true;
        } else if (words[0] == "ao" && count == 5 && parseSlot(words[1], layout, slot)) {
            int channel = 0;
            if (!parseNumber(words[2], channel) || channel < 0 ||
                channel >= layout[slot]->channels || channelSeen[slot][channel])
                return std::nullopt;
            ChannelMemory &values = memory[slot].channels[channel];
            if (!parseNumber(words[3], values.powerOn) || !parseNumber(words[4], values.safe) ||
                !layout[slot]->accepts(values.powerOn) || !layout[slot]->accepts(values.safe))
                return std::nullopt;
            channelSeen[slot][channel] = true;
        } else {
            return std::nullopt;
        }
    }
    if (!endSeen)
        return std::nullopt;
    for (int slot = 0; slot < kSlotCount; ++slot) {
        if (!layout[slot])
            continue;
        if (!watchdogSeen[slot])
            return std::nullopt;
        for (bool seen : channelSeen[slot]) {
            if (!seen)
                return std::nullopt;
        }
    }
    return memory;
}

} // namespace rack
