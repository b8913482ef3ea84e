#include "watch.h"

#include "device_show.h"
#include "module_calls.h"
#include "module_facts.h"
#include "modbus_connection.h"
#include "refusal.h"
#include "remote_rack.h"
#include "state_file.h"
#include "visible_text.h"
#include "watch_screen.h"
#include "watch_view.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <memory>

namespace rack_tool {

namespace {

// Five readings a second: a changed output is on screen within a fifth of a
// second and the watchdog's time left counts down smoothly, at a few dozen
// small Modbus transactions a second.
constexpr std::chrono::milliseconds kRefreshEvery{200};

class RackSource {
public:
    virtual ~RackSource() = default;
    // A reading of the whole rack; false, with why, when there is none.
    virtual bool read(RackReading &reading, std::string &why) = 0;
    virtual bool live() const = 0;
    // A line on where the values come from; empty if the title says it all.
    virtual std::string note() const { return {}; }
};

// A rack over Modbus. A failed reading drops the connection, and the next
// reading connects again, so a rack that comes back is found by itself.
class LinkSource final : public RackSource {
public:
    LinkSource(std::string text, const rack::LinkSpec &linkSpec,
               std::unique_ptr<rack::ModbusConnection> c)
        : text_(std::move(text)), spec_(linkSpec), connection_(std::move(c)) {}

    bool read(RackReading &reading, std::string &why) override {
        if (!connection_) {
            errno = 0;
            connection_ = rack::ModbusConnection::open(spec_);
            if (!connection_) {
                why = rack::refusal::cannotConnect(text_, errno, rack::responseTimeoutMs(spec_));
                return false;
            }
            layoutKnown_ = false;
        }
        // Modules are not plugged in while a rack runs: their identity is
        // read once per connection.
        if (!layoutKnown_) {
            layout_ = {};
            std::string unreadable;
            if (!readLayout(*connection_, layout_, &unreadable)) {
                fail(why);
                why = unreadable.empty() ? why : unreadable;
                return false;
            }
            layoutKnown_ = true;
        }
        reading.layout = layout_;
        return readModules(*connection_, reading) || fail(why);
    }
    bool live() const override { return true; }

private:
    bool fail(std::string &why) {
        why = connection_->lastFault(text_);
        connection_.reset();
        return false;
    }

    std::string text_;
    rack::LinkSpec spec_;
    std::unique_ptr<rack::ModbusConnection> connection_;
    rack::Layout layout_;
    bool layoutKnown_ = false;
};

// Another maker's device, through the module library's twelve calls as its
// profile carries them: the modules are learnt once, then each reading
// takes every channel's output, power-on and safe value and each module's
// watchdog settings. A value the device does not keep or give is NaN.
class CallsSource final : public RackSource {
public:
    explicit CallsSource(std::string openText) : openText_(std::move(openText)) {}

    bool read(RackReading &reading, std::string &why) override {
        if (!link_) {
            link_ = std::make_unique<ModuleLink>(openText_);
            if (!link_->opened()) {
                why = link_->reason();
                link_.reset();
                return false;
            }
            if (!learn(why)) {
                link_.reset();
                return false;
            }
        }
        const float none = std::nanf("");
        for (const Module &module : modules_) {
            const int slot = module.slot, total = module.type.channels;
            reading.layout[slot] = module.type;
            LiveModule &live = reading.live.modules[slot].emplace();
            rack::ModuleMemory &memory = reading.memory[slot];
            memory.channels.resize(total);
            live.outputs.resize(total);
            for (int channel = 0; channel < total; ++channel) {
                float value = 0;
                CallResult got = link_->readOutput(slot, channel, total, value);
                if (!got && linkFaultInRefusal(got.reason))
                    return lost(got.reason, why);
                live.outputs[channel] = got ? value : none;
                memory.channels[channel].powerOn =
                    link_->readPowerOn(slot, channel, total, value) ? value : none;
                memory.channels[channel].safe =
                    link_->readSafe(slot, channel, total, value) ? value : none;
            }
            WatchdogSettings settings;
            if (CallResult got = link_->getWatchdog(slot, settings); got)
                memory.watchdog = {settings.enable, static_cast<int>(settings.timeout),
                                   settings.mode};
            else
                live.watchdogUnknown = got.reason;
        }
        return true;
    }
    bool live() const override { return true; }

private:
    struct Module {
        int slot;
        rack::ModuleType type;
    };

    bool learn(std::string &why) {
        std::optional<std::vector<ModuleFacts>> rack = learnRack(*link_, why);
        if (!rack)
            return false;
        modules_.clear();
        names_.clear();
        for (size_t slot = 0; slot < rack->size() && slot < rack::kSlotCount; ++slot) {
            const ModuleFacts &facts = (*rack)[slot];
            if (facts.slot != ModuleFacts::Slot::Module)
                continue;
            // The type's texts are views: kept here for as long as it is.
            names_.push_back(std::make_unique<std::pair<std::string, std::string>>(
                facts.kind().substr(0, 11), facts.unit));
            modules_.push_back({static_cast<int>(slot),
                                {names_.back()->first, facts.channels, facts.low.value_or(0),
                                 facts.high.value_or(0), names_.back()->second}});
        }
        return true;
    }
    bool lost(const std::string &reason, std::string &why) {
        why = reason;
        link_.reset();
        return false;
    }

    std::string openText_;
    std::unique_ptr<ModuleLink> link_;
    std::vector<Module> modules_;
    std::vector<std::unique_ptr<std::pair<std::string, std::string>>> names_;
};

// The built-in rack: only its memory file can be read from outside the
// program that runs it.
class BuiltinSource final : public RackSource {
public:
    BuiltinSource() : file_(rack::StateFile::defaultPath()) {}

    bool read(RackReading &reading, std::string &) override {
        const rack::Layout &layout = rack::defaultLayout();
        rack::StateFile::Contents contents = file_.read(layout);
        reading.layout = layout;
        reading.memory = std::move(contents.memory);
        status_ = contents.status;
        return true;
    }
    bool live() const override { return false; }
    std::string note() const override {
        if (file_.path().empty())
            return "no home directory: factory settings";
        switch (status_) {
        case rack::StateFile::Status::Missing:
            return "no file yet at " + file_.path() + ": factory settings";
        case rack::StateFile::Status::Malformed:
            return file_.path() + " is unreadable or malformed: factory settings";
        default:
            return file_.path();
        }
    }

private:
    rack::StateFile file_;
    rack::StateFile::Status status_ = rack::StateFile::Status::Missing;
};

int fail(const std::string &why) {
    std::fprintf(stderr, "trelvik-rack: %s\n", visibleText(why).c_str());
    return 1;
}

void refresh(RackSource &source, WatchView &view) {
    RackReading reading;
    std::string why;
    if (source.read(reading, why))
        view.update(reading, WatchClock::now(), std::chrono::system_clock::now());
    else
        view.lost(why);
    view.setNote(source.note());
}

bool endsTheView(const console::InputEvent &event) {
    return event.kind == console::InputEvent::kQuit ||
           (event.kind == console::InputEvent::kKey && event.vk == VK_ESCAPE) ||
           (event.kind == console::InputEvent::kChar && (event.ch == u'q' || event.ch == u'Q'));
}

void run(WatchScreen &screen, RackSource &source, WatchView &view) {
    console::DisplayOutput &display = screen.output();
    console::Frame frame;
    WatchClock::time_point nextRefresh = WatchClock::now();
    for (;;) {
        WatchClock::time_point now = WatchClock::now();
        if (now >= nextRefresh) {
            refresh(source, view);
            now = WatchClock::now();
            nextRefresh = now + kRefreshEvery;
        }
        if (frame.cols != display.Cols() || frame.rows != display.Rows())
            frame.Resize(display.Cols(), display.Rows());
        view.draw(frame, now);
        display.Present(frame);

        auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(nextRefresh - now);
        console::InputEvent event = screen.input().WaitEventFor(static_cast<int>(wait.count()) + 1);
        if (endsTheView(event))
            return;
        if (event.kind == console::InputEvent::kChar && (event.ch == u'r' || event.ch == u'R'))
            nextRefresh = WatchClock::now();
    }
}

} // namespace

int watch(const std::string &text, const rack::LinkSpec &link, const std::string &openText) {
    std::string why = whyNoScreen();
    if (!why.empty())
        return fail(why);

    std::unique_ptr<RackSource> source;
    if (link.kind == rack::LinkSpec::Kind::Builtin) {
        source = std::make_unique<BuiltinSource>();
    } else if (!speaksRackMap(link)) {
        if (!loadModuleLibrary())
            return 1;
        source = std::make_unique<CallsSource>(openText);
        // The first reading before the terminal is taken: a device that
        // cannot be read is said on stderr, as for the rack.
        RackReading first;
        if (std::string why; !source->read(first, why))
            return fail(why);
    } else {
        errno = 0;
        std::unique_ptr<rack::ModbusConnection> connection = rack::ModbusConnection::open(link);
        if (!connection)
            return fail(rack::refusal::cannotConnect(text, errno, rack::responseTimeoutMs(link)));
        source = std::make_unique<LinkSource>(text, link, std::move(connection));
    }

    std::string error;
    std::unique_ptr<WatchScreen> screen = takeScreen(error);
    if (!screen)
        return fail(error);
    WatchView view(link.kind == rack::LinkSpec::Kind::Builtin ? "builtin" : text, source->live(),
                   screen->bars());
    run(*screen, *source, view);
    screen.reset(); // the screen given back as it was found
    return 0;
}

} // namespace rack_tool
