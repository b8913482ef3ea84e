// A plant's I/O list as the loop check reads it: one analog output per row,
// under the header tag,description,link,channel,range,field,tolerance,points;
// and the readings of a logging meter for it: tag,point,as found,as left.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rack_tool {

struct IoRange {
    double low = 0, high = 0;
};

struct FieldRange {
    double low = 0, high = 0;
    std::string unit; // "%" for valve travel
};

struct IoTag {
    int line = 0;
    std::string tag, description;
    std::string link; // empty: the default link
    int slot = 0, channel = 0;
    std::optional<IoRange> range; // in the channel's unit; none: the channel's range
    std::optional<FieldRange> field;
    double tolerance = 0.5; // percent of span
    std::vector<double> points = {0, 25, 50, 75, 100};
};

// The cells of one CSV line (RFC 4180 quotes, no line end inside a cell);
// nothing when a quote is left open or stray.
std::optional<std::vector<std::string>> csvFields(std::string_view line);

// Whether a tag can name its record files on every system: letters, digits,
// '-', '_' and '.', not first; no name Windows keeps for a device (CON, COM1).
bool tagNamesAFile(std::string_view tag);

// Every row, or nothing with `problem` naming the file and the line.
std::optional<std::vector<IoTag>> readIoList(const std::string &path, std::string &problem);

struct TagReading {
    double asFound = 0;
    std::optional<double> asLeft;
};
using TagReadings = std::map<std::pair<std::string, double>, TagReading>; // tag, point (%)

// Nothing, with `problem` naming the file and the line, for a malformed row
// or a point given twice.
std::optional<TagReadings> readTagReadings(const std::string &path, std::string &problem);

} // namespace rack_tool
