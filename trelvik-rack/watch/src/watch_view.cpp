#include "watch_view.h"

#include "refusal.h"
#include "system_facts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace rack_tool {

namespace {

constexpr int kValueWidth = 12;
constexpr int kChannelWidth = 6;
// Channel number, output, a gap, the bar's brackets, a gap, power-on and safe.
constexpr int kFixedWidth = kChannelWidth + kValueWidth + 2 + 2 + 2 + 2 * kValueWidth;

// Writes ASCII or UTF-8 text from col on, cut at the frame's edge.
void put(console::Frame &frame, int col, int row, std::string_view text,
         uint8_t attr = console::kAttrNormal) {
    for (size_t i = 0; i < text.size() && col < frame.cols; ++col) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        char32_t ch = lead;
        size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (length > 1) {
            ch = lead & (0x3F >> (length - 1));
            for (size_t k = 1; k < length && i + k < text.size(); ++k)
                ch = (ch << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += length;
        if (col >= 0)
            frame.At(col, row) = console::MakeCell(ch, attr);
    }
}

void fill(console::Frame &frame, int row, uint8_t attr) {
    for (int col = 0; col < frame.cols; ++col)
        frame.At(col, row) = console::MakeCell(U' ', attr);
}

std::string valueText(float value, std::string_view unit) {
    // A value the device does not keep or give.
    if (std::isnan(value))
        return "-";
    char text[32];
    std::snprintf(text, sizeof text, "%.4f %.*s", static_cast<double>(value),
                  static_cast<int>(unit.size()), unit.data());
    return text;
}

std::string rightAligned(const std::string &text, size_t width) {
    return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

std::string clockText(std::chrono::system_clock::time_point moment) {
    std::optional<std::tm> local =
        rack::system::localTime(std::chrono::system_clock::to_time_t(moment));
    char text[16] = "";
    if (local)
        std::strftime(text, sizeof text, "%H:%M:%S", &*local);
    return text;
}

std::string secondsText(double seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f s", seconds);
    return text;
}

// Short enough to fit beside the module's heading on 72 columns.
std::string watchdogText(const ModuleView &module, bool live) {
    if (!module.watchdogUnknown.empty())
        return "WDT unknown";
    const rack::WatchdogConfig &config = module.watchdog;
    bool armed = config.enable == 1 && config.timeout > 0;
    std::string timeout = secondsText(config.timeout / 10.0);
    if (!live) {
        if (module.safeState)
            return "stored: safe state until reset";
        return armed ? "WDT set to " + timeout + " (in program)" : "WDT off";
    }
    if (module.safeState) {
        std::string since = module.safeSince ? clockText(*module.safeSince) : "";
        return (module.safeSinceStart ? "expired: safe before " : "expired: safe since ") + since;
    }
    if (armed)
        return "WDT armed: " + secondsText(module.timeLeftSeconds) + " of " + timeout + " left";
    return "WDT off";
}

void drawBar(console::Frame &frame, int col, int row, int width, const rack::ModuleType &type,
             std::optional<float> value, BarGlyphs glyphs) {
    put(frame, col, row, "[");
    put(frame, col + width + 1, row, "]");
    int filled = 0;
    if (value && std::isfinite(*value) && type.high > type.low) {
        double share = (static_cast<double>(*value) - type.low) / (type.high - type.low);
        filled = static_cast<int>(std::lround(std::clamp(share, 0.0, 1.0) * width));
    }
    for (int i = 0; i < width; ++i) {
        char32_t ch = !value ? U' ' : i < filled ? glyphs.full : glyphs.empty;
        frame.At(col + 1 + i, row) = console::MakeCell(ch);
    }
}

} // namespace

void WatchView::update(const RackReading &reading, WatchClock::time_point now,
                       std::chrono::system_clock::time_point wallNow) {
    std::vector<ModuleView> next;
    for (int slot = 0; slot < rack::kSlotCount; ++slot) {
        if (!reading.layout[slot])
            continue;
        const rack::ModuleType &type = *reading.layout[slot];
        const rack::ModuleMemory &memory = reading.memory[slot];
        const std::optional<LiveModule> &live = reading.live.modules[slot];
        auto before = std::find_if(modules_.begin(), modules_.end(), [&](const ModuleView &m) {
            return m.slot == slot && m.type.channels == type.channels;
        });
        bool seen = before != modules_.end();

        ModuleView module;
        module.slot = slot;
        module.type = type;
        module.watchdog = memory.watchdog;
        module.safeState = live ? live->safeState : memory.safeState;
        module.timeLeftSeconds = live ? live->timeLeftSeconds : 0;
        module.watchdogUnknown = live ? live->watchdogUnknown : std::string();
        if (module.safeState) {
            if (seen && before->safeState) {
                module.safeSince = before->safeSince;
                module.safeSinceStart = before->safeSinceStart;
            } else {
                module.safeSince = wallNow;
                module.safeSinceStart = !everRead_;
            }
        }
        for (int channel = 0; channel < type.channels; ++channel) {
            ChannelView view;
            if (channel < static_cast<int>(memory.channels.size())) {
                view.powerOn = memory.channels[channel].powerOn;
                view.safe = memory.channels[channel].safe;
            }
            if (live && channel < static_cast<int>(live->outputs.size()))
                view.output = live->outputs[channel];
            if (seen) {
                const ChannelView &old = before->channels[channel];
                view.changedAt = old.changedAt;
                // A change the reading before could not see (no answer) is
                // not marked: nothing says when it happened.
                if (old.output && view.output && *old.output != *view.output)
                    view.changedAt = now;
            }
            module.channels.push_back(view);
        }
        next.push_back(std::move(module));
    }
    modules_ = std::move(next);
    answering_ = true;
    everRead_ = true;
    problem_.clear();
}

void WatchView::lost(std::string why) {
    answering_ = false;
    problem_ = std::move(why);
    for (ModuleView &module : modules_) {
        for (ChannelView &channel : module.channels)
            channel.output.reset();
    }
}

int WatchView::neededRows() const {
    int rows = titleRows();
    for (const ModuleView &module : modules_)
        rows += 1 + static_cast<int>(module.channels.size());
    return std::max(rows, titleRows() + 1);
}

void WatchView::draw(console::Frame &frame, WatchClock::time_point now) const {
    std::fill(frame.cells.begin(), frame.cells.end(), console::kBlankCell);
    frame.caretCol = frame.caretRow = -1;
    if (frame.cols < neededCols() || frame.rows < neededRows()) {
        if (frame.rows > 0)
            put(frame, 0, 0,
                "terminal too small: " + std::to_string(neededCols()) + " x " +
                    std::to_string(neededRows()) + " needed, " + std::to_string(frame.cols) +
                    " x " + std::to_string(frame.rows) + " here (q ends)");
        return;
    }

    fill(frame, 0, console::kAttrReverse);
    put(frame, 1, 0, "trelvik-rack watch  " + link_, console::kAttrReverse);
    const std::string keys = "q quit  r refresh ";
    put(frame, frame.cols - static_cast<int>(keys.size()), 0, keys, console::kAttrReverse);

    if (!live_) {
        put(frame, 1, 1, "Present outputs live inside the program that drives them.");
        put(frame, 1, 2, "Stored memory: " + note_);
    } else if (!answering_) {
        put(frame, 1, 1, "no answer: " + problem_, console::kAttrBold);
    }

    int barWidth = frame.cols - kFixedWidth - 1;
    int barCol = kChannelWidth + kValueWidth + 2;
    int powerOnCol = barCol + barWidth + 2 + 2;
    int heads = titleRows() - 1;
    put(frame, 0, heads, "  Ch  ");
    put(frame, kChannelWidth, heads, rightAligned("Output", kValueWidth));
    put(frame, barCol, heads, "[on the module's range]");
    put(frame, powerOnCol, heads, rightAligned("Power-on", kValueWidth));
    put(frame, powerOnCol + kValueWidth, heads, rightAligned("Safe", kValueWidth));

    int row = titleRows();
    if (modules_.empty())
        put(frame, 1, row, everRead_ ? "no modules in the rack" : "waiting for the rack");
    for (const ModuleView &module : modules_) {
        std::string head = "Slot " + std::to_string(module.slot) + "  " +
                           std::string(module.type.name) + "  " +
                           std::to_string(module.type.channels) + " channels  " +
                           rack::refusal::rangeText(module.type);
        put(frame, 0, row, head, console::kAttrBold);
        std::string watchdog = watchdogText(module, live_);
        int watchdogCol = std::max(static_cast<int>(head.size()) + 3,
                                   frame.cols - 1 - static_cast<int>(watchdog.size()));
        put(frame, watchdogCol, row, watchdog,
            module.safeState ? console::kAttrBold | console::kAttrReverse : console::kAttrNormal);
        ++row;
        for (size_t channel = 0; channel < module.channels.size(); ++channel, ++row) {
            const ChannelView &view = module.channels[channel];
            put(frame, 0, row, "  " + rightAligned(std::to_string(channel), 2) + "  ");
            std::string output = !live_        ? "-"
                                 : view.output ? valueText(*view.output, module.type.unit)
                                               : "no answer";
            bool marked = view.output && view.changedAt && now - *view.changedAt < kMarkFor;
            put(frame, kChannelWidth, row, rightAligned(output, kValueWidth),
                marked ? console::kAttrReverse : console::kAttrNormal);
            drawBar(frame, barCol, row, barWidth, module.type, view.output, bars_);
            put(frame, powerOnCol, row,
                rightAligned(valueText(view.powerOn, module.type.unit), kValueWidth));
            put(frame, powerOnCol + kValueWidth, row,
                rightAligned(valueText(view.safe, module.type.unit), kValueWidth));
        }
    }
}

} // namespace rack_tool
