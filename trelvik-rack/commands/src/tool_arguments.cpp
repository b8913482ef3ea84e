#include "tool_arguments.h"

#include "visible_text.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

namespace rack_tool {

std::optional<std::string> Arguments::option(const std::string &name) const {
    auto found = options.find(name);
    if (found == options.end() || found->second.empty())
        return std::nullopt;
    return found->second.back();
}

namespace {

bool looksNumeric(std::string_view word) {
    return word.size() >= 2 && word[0] == '-' &&
           ((word[1] >= '0' && word[1] <= '9') || word[1] == '.');
}

} // namespace

std::optional<Arguments> parseArguments(int argc, char **argv, int first,
                                        const std::set<std::string> &valued,
                                        const std::set<std::string> &flags, std::string &problem) {
    Arguments arguments;
    bool optionsEnded = false;
    for (int i = first; i < argc; ++i) {
        std::string word = argv[i];
        if (optionsEnded || word.empty() || word[0] != '-' || word == "-" || looksNumeric(word)) {
            arguments.words.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = word.substr(0, word.find('='));
        if (valued.count(name)) {
            std::string value;
            if (name.size() < word.size()) {
                value = word.substr(name.size() + 1);
            } else if (i + 1 < argc) {
                value = argv[++i];
            } else {
                problem = name + " needs a value";
                return std::nullopt;
            }
            arguments.options[name].push_back(value);
        } else if ((flags.count(word) || word == "--help" || word == "-h")) {
            arguments.flags.insert(word == "-h" ? "--help" : word);
        } else {
            problem = "unknown option " + word;
            return std::nullopt;
        }
    }
    return arguments;
}

std::optional<long long> wholeInteger(std::string_view text) {
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    long long number = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return number;
}

namespace {

template <typename Number> std::optional<Number> wholeDecimal(std::string_view text) {
    if (!text.empty() && text[0] == '+')
        text.remove_prefix(1);
    Number number = 0;
    auto [end, error] =
        std::from_chars(text.data(), text.data() + text.size(), number, std::chars_format::general);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() ||
        !std::isfinite(number))
        return std::nullopt;
    return number;
}

} // namespace

std::optional<float> wholeFloat(std::string_view text) {
    return wholeDecimal<float>(text);
}

std::optional<double> wholeDouble(std::string_view text) {
    return wholeDecimal<double>(text);
}

std::optional<Place> parsePlace(std::string_view text) {
    size_t dot = text.find('.');
    std::optional<long long> slot = wholeInteger(text.substr(0, dot));
    if (!slot || *slot < 0 || *slot > std::numeric_limits<int>::max())
        return std::nullopt;
    Place place{static_cast<int>(*slot), std::nullopt};
    if (dot != std::string_view::npos) {
        std::optional<long long> channel = wholeInteger(text.substr(dot + 1));
        if (!channel || *channel < 0 || *channel > std::numeric_limits<int>::max())
            return std::nullopt;
        place.channel = static_cast<int>(*channel);
    }
    return place;
}

std::optional<Arguments> linkAndJsonArguments(int argc, char **argv, const char *usage,
                                              int &status) {
    std::string problem;
    std::optional<Arguments> arguments =
        parseArguments(argc, argv, 2, {"--link"}, {"--json"}, problem);
    if (!arguments) {
        status = usageError(problem, usage);
        return std::nullopt;
    }
    return arguments;
}

void printUsage(std::FILE *to, const char *usage, bool first) {
    for (std::string_view rest = usage; !rest.empty(); first = false) {
        size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        std::fprintf(to, "%s%.*s\n", first ? "usage: " : "       ", static_cast<int>(line.size()),
                     line.data());
    }
}

int usageError(const std::string &problem, const char *usage) {
    if (!problem.empty())
        std::fprintf(stderr, "trelvik-rack: %s\n", visibleText(problem).c_str());
    printUsage(stderr, usage);
    return 2;
}

int printHelp(const SubcommandTexts &texts) {
    printUsage(stdout, texts.usage);
    std::fputs("\n", stdout);
    std::fputs(texts.help, stdout);
    return 0;
}

} // namespace rack_tool
