// trelvik-rack watch: what the live view knows of a rack, kept up to date
// from one reading after another, and drawn as a frame of character cells.
// Pure: no terminal and no link, so it is tested on frames.
#pragma once

#include "console/console.h"
#include "rack_layout.h"
#include "rack_memory.h"
#include "remote_rack.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace rack_tool {

using WatchClock = std::chrono::steady_clock;

struct ChannelView {
    std::optional<float> output; // nothing where the rack cannot tell
    float powerOn = 0;
    float safe = 0;
    std::optional<WatchClock::time_point> changedAt; // the output, since the reading before
};

struct ModuleView {
    int slot = 0;
    rack::ModuleType type{};
    rack::WatchdogConfig watchdog;
    bool safeState = false;
    double timeLeftSeconds = 0;  // 0 when not counting
    std::string watchdogUnknown; // why its settings are not known
    // When this view first saw the safe state; `sinceStart` when it was in
    // it already at the first reading.
    std::optional<std::chrono::system_clock::time_point> safeSince;
    bool safeSinceStart = false;
    std::vector<ChannelView> channels;
};

// What a bar is drawn with: the filled and the empty part of the range.
struct BarGlyphs {
    char32_t full;
    char32_t empty;
};
inline constexpr BarGlyphs kBlockBars{U'\u2588', U'\u00B7'}; // full block, middle dot
// For a terminal whose character set has no block or dot.
inline constexpr BarGlyphs kAsciiBars{U'#', U'.'};

class WatchView {
public:
    // `live`: the rack is a device that tells its present outputs and
    // watchdog state; otherwise only its stored memory is shown.
    WatchView(std::string link, bool live, BarGlyphs bars = kBlockBars)
        : link_(std::move(link)), live_(live), bars_(bars) {}

    // A reading came: modules, values and what changed since the last.
    void update(const RackReading &reading, WatchClock::time_point now,
                std::chrono::system_clock::time_point wallNow);
    // No reading: the link did not answer. `why` says how.
    void lost(std::string why);
    // Where the stored memory comes from, on the built-in rack.
    void setNote(std::string note) { note_ = std::move(note); }

    // The frame for a terminal of frame.cols x frame.rows.
    void draw(console::Frame &frame, WatchClock::time_point now) const;

    // The size the view needs to show every module.
    int neededCols() const { return kMinCols; }
    int neededRows() const;

    const std::vector<ModuleView> &modules() const { return modules_; }
    bool answering() const { return answering_; }

    // How long a changed output stays marked.
    static constexpr std::chrono::milliseconds kMarkFor{1000};
    static constexpr int kMinCols = 72;

private:
    // The title, a status line (two on the built-in rack), the column heads.
    int titleRows() const { return live_ ? 3 : 4; }

    std::string link_;
    bool live_;
    BarGlyphs bars_;
    bool answering_ = false;
    bool everRead_ = false;
    std::string problem_;
    std::string note_;
    std::vector<ModuleView> modules_;
};

} // namespace rack_tool
