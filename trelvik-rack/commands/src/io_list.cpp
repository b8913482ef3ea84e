#include "io_list.h"

#include "tool_arguments.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <set>
#include <sstream>

namespace rack_tool {

namespace {

constexpr const char *kIoListHeader = "tag,description,link,channel,range,field,tolerance,points";
constexpr const char *kReadingsHeader = "tag,point,as found,as left";

// The file's lines without their ends; a spreadsheet's byte order mark is
// no part of the header.
std::optional<std::vector<std::string>> fileLines(const std::string &path, std::string &problem) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        problem = "cannot read " + path;
        return std::nullopt;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (lines.empty() && line.rfind("\xEF\xBB\xBF", 0) == 0)
            line.erase(0, 3);
        lines.push_back(line);
    }
    return lines;
}

std::optional<IoRange> parseRange(std::string_view text) {
    const size_t dots = text.find("..");
    if (dots == std::string_view::npos)
        return std::nullopt;
    std::optional<double> low = wholeDouble(text.substr(0, dots)),
                          high = wholeDouble(text.substr(dots + 2));
    if (!low || !high || *low == *high)
        return std::nullopt;
    return IoRange{*low, *high};
}

std::optional<FieldRange> parseField(std::string_view text) {
    const size_t space = text.find(' ');
    if (space == std::string_view::npos || space + 1 >= text.size())
        return std::nullopt;
    std::optional<IoRange> range = parseRange(text.substr(0, space));
    if (!range)
        return std::nullopt;
    return FieldRange{range->low, range->high, std::string(text.substr(space + 1))};
}

std::optional<std::vector<double>> parsePoints(std::string_view text) {
    std::vector<double> points;
    std::stringstream list{std::string(text)};
    for (std::string item; std::getline(list, item, ';');) {
        std::optional<double> point = wholeDouble(item);
        if (!point || *point < 0 || *point > 100 ||
            std::find(points.begin(), points.end(), *point) != points.end())
            return std::nullopt;
        points.push_back(*point);
    }
    if (points.empty() || text.back() == ';')
        return std::nullopt;
    return points;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

} // namespace

std::optional<std::vector<std::string>> csvFields(std::string_view line) {
    std::vector<std::string> fields(1);
    bool quoted = false, wasQuoted = false;
    for (size_t at = 0; at < line.size(); ++at) {
        const char c = line[at];
        if (quoted) {
            if (c != '"')
                fields.back() += c;
            else if (at + 1 < line.size() && line[at + 1] == '"')
                fields.back() += line[++at];
            else
                quoted = false;
        } else if (c == ',') {
            fields.emplace_back();
            wasQuoted = false;
        } else if (c == '"' && fields.back().empty() && !wasQuoted) {
            quoted = wasQuoted = true;
        } else if (c == '"' || wasQuoted) {
            return std::nullopt;
        } else {
            fields.back() += c;
        }
    }
    if (quoted)
        return std::nullopt;
    return fields;
}

bool tagNamesAFile(std::string_view tag) {
    if (tag.empty() || tag.size() > 64 || tag.front() == '.')
        return false;
    // Windows keeps these names for devices, whatever the extension.
    const std::string stem = lowered(tag.substr(0, tag.find('.')));
    if (stem == "con" || stem == "prn" || stem == "aux" || stem == "nul" ||
        (stem.size() == 4 && (stem.rfind("com", 0) == 0 || stem.rfind("lpt", 0) == 0) &&
         stem[3] >= '1' && stem[3] <= '9'))
        return false;
    return std::all_of(tag.begin(), tag.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == '.';
    });
}

std::optional<std::vector<IoTag>> readIoList(const std::string &path, std::string &problem) {
    std::optional<std::vector<std::string>> lines = fileLines(path, problem);
    if (!lines)
        return std::nullopt;
    if (lines->empty() || (*lines)[0] != kIoListHeader) {
        problem = path + ":1: the header is not " + kIoListHeader;
        return std::nullopt;
    }
    std::vector<IoTag> tags;
    std::set<std::string> seen; // lowered: records on a case-blind file system
    for (size_t number = 2; number <= lines->size(); ++number) {
        const std::string &line = (*lines)[number - 1];
        if (line.empty())
            continue;
        auto refuse = [&](const std::string &why) {
            problem = path + ":" + std::to_string(number) + ": " + why;
            return std::nullopt;
        };
        std::optional<std::vector<std::string>> fields = csvFields(line);
        if (!fields || fields->size() != 8)
            return refuse("not 8 cells: " + line);
        const std::vector<std::string> &f = *fields;
        IoTag tag;
        tag.line = static_cast<int>(number);
        tag.tag = f[0];
        tag.description = f[1];
        tag.link = f[2];
        if (!tagNamesAFile(tag.tag))
            return refuse(
                "a tag of letters, digits, '-', '_' and '.' (not first), not a device's name: " +
                f[0]);
        if (!seen.insert(lowered(tag.tag)).second)
            return refuse("the tag " + tag.tag + " is listed twice");
        std::optional<Place> place = parsePlace(f[3]);
        if (!place || !place->channel)
            return refuse("not SLOT.CHANNEL: " + f[3]);
        tag.slot = place->slot;
        tag.channel = *place->channel;
        if (!f[4].empty() && !(tag.range = parseRange(f[4])))
            return refuse("not a range LOW..HIGH: " + f[4]);
        if (tag.range && tag.range->low > tag.range->high)
            return refuse("the range's low end is above its high end: " + f[4]);
        if (!f[5].empty() && !(tag.field = parseField(f[5])))
            return refuse("not a field range LOW..HIGH UNIT: " + f[5]);
        if (!f[6].empty()) {
            std::optional<double> tolerance = wholeDouble(f[6]);
            if (!tolerance || *tolerance <= 0)
                return refuse("not a tolerance in percent of span: " + f[6]);
            tag.tolerance = *tolerance;
        }
        if (!f[7].empty()) {
            std::optional<std::vector<double>> points = parsePoints(f[7]);
            if (!points)
                return refuse("not test points of 0 to 100 % separated by ';': " + f[7]);
            tag.points = *points;
        }
        tags.push_back(std::move(tag));
    }
    if (tags.empty()) {
        problem = path + ": lists no tag";
        return std::nullopt;
    }
    return tags;
}

std::optional<TagReadings> readTagReadings(const std::string &path, std::string &problem) {
    std::optional<std::vector<std::string>> lines = fileLines(path, problem);
    if (!lines)
        return std::nullopt;
    TagReadings readings;
    for (size_t number = 1; number <= lines->size(); ++number) {
        const std::string &line = (*lines)[number - 1];
        if (line.empty() || (number == 1 && line == kReadingsHeader))
            continue;
        std::optional<std::vector<std::string>> fields = csvFields(line);
        const bool shaped = fields && (fields->size() == 3 || fields->size() == 4);
        std::optional<double> point = shaped ? wholeDouble((*fields)[1]) : std::nullopt;
        std::optional<double> found = shaped ? wholeDouble((*fields)[2]) : std::nullopt;
        const bool hasLeft = shaped && fields->size() == 4 && !(*fields)[3].empty();
        std::optional<double> left = hasLeft ? wholeDouble((*fields)[3]) : std::nullopt;
        if (!shaped || !point || !found || (hasLeft && !left)) {
            problem =
                path + ":" + std::to_string(number) + ": not " + kReadingsHeader + ": " + line;
            return std::nullopt;
        }
        if (!readings.emplace(std::make_pair((*fields)[0], *point), TagReading{*found, left})
                 .second) {
            problem = path + ":" + std::to_string(number) + ": a second reading of " +
                      (*fields)[0] + " at " + (*fields)[1] + " %";
            return std::nullopt;
        }
    }
    return readings;
}

} // namespace rack_tool
