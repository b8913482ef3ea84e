// The module access library as trelvik-rack's commissioning commands use it:
// libdiroro.so (or whatever library stands in for it), reached through its
// twelve exported functions only, exactly as the program reaches it, so that
// every link the library knows works here too. Why a call failed is only in
// the library's trace: each result carries the reason and the unit from the
// trace line this process's call left.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace rack {
struct ModuleFunctions;
}

namespace rack_tool {

struct CallResult {
    bool ok = false;
    std::string reason; // why it failed, when the trace says
    std::string unit;   // of the value written or read, when the trace says
    explicit operator bool() const { return ok; }
};

struct WatchdogSettings {
    int enable = 0;
    uint32_t timeout = 0; // tenths of a second
    int mode = 0;
    bool operator==(const WatchdogSettings &) const = default;
};

// One open link: uart_Open at the start, uart_Close at the end.
class ModuleLink {
public:
    // `link` as uart_Open takes it; the empty text names the default link.
    // Check opened() (and reason()) afterwards.
    explicit ModuleLink(const std::string &link);
    ~ModuleLink();
    ModuleLink(const ModuleLink &) = delete;
    ModuleLink &operator=(const ModuleLink &) = delete;

    bool opened() const { return handle_ != 0; }
    // Why uart_Open refused.
    const std::string &reason() const { return openReason_; }

    CallResult writeOutput(int slot, int channel, int total, float value);
    CallResult readOutput(int slot, int channel, int total, float &value);
    CallResult writePowerOn(int slot, int channel, int total, float value);
    CallResult readPowerOn(int slot, int channel, int total, float &value);
    CallResult writeSafe(int slot, int channel, int total, float value);
    CallResult readSafe(int slot, int channel, int total, float &value);
    CallResult setWatchdog(int slot, const WatchdogSettings &settings);
    CallResult getWatchdog(int slot, WatchdogSettings &settings);
    CallResult resetWatchdog(int slot);
    CallResult refreshWatchdog(int slot);

    // The calls made meanwhile are the tool's own probes, and the trace
    // says so with `purpose` ("probe: what slot 1 holds").
    class Probing {
    public:
        Probing(ModuleLink &link, std::string purpose) : link_(link), before_(link.purpose_) {
            link_.purpose_ = std::move(purpose);
        }
        ~Probing() { link_.purpose_ = before_; }
        Probing(const Probing &) = delete;
        Probing &operator=(const Probing &) = delete;

    private:
        ModuleLink &link_;
        std::string before_;
    };

private:
    template <typename Call> CallResult traced(std::string_view function, Call call);

    const rack::ModuleFunctions &calls_;
    uint32_t handle_ = 0;
    std::string openReason_;
    std::string purpose_;
};

// Loads the library once; false, with one line on stderr, when it cannot.
// This process's calls are traced to a private file, removed at exit, from
// which each call's reason is read and every line copied on to the
// configured trace (reason_trace.h): a trace that is off or cannot be
// written loses no reason. Must run before any other thread exists.
bool loadModuleLibrary();

} // namespace rack_tool
