// The simulated rack: the modules in their slots, each channel's present
// output, the modules' non-volatile memory and their watchdogs. Every
// operation checks its arguments as a real module would and, when it refuses,
// returns false, changes nothing, and says why in refusal().
#pragma once

#include "link.h"
#include "module_watchdog.h"
#include "rack_layout.h"
#include "rack_memory.h"
#include "state_file.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rack {

// The built-in rack is itself a link: every handle on "builtin" reaches this
// one rack.
class Rack final : public Link {
public:
    using Now = std::function<Clock::time_point()>;

    // Powers the rack up: loads the memory from the file and sets every
    // output to its power-on value, or to its safe value in a module that
    // was in its safe state, where it stays until reset. A memory that
    // cannot be read powers up as the factory's.
    Rack(const Layout &layout, StateFile stateFile, Now now);

    bool writeOutput(int slot, int channel, int total, float value) override;
    bool readOutput(int slot, int channel, int total, float *value) override;
    // Power-on and safe values are settings, not outputs: a module in its
    // safe state still takes them. The memory is the file's, which other
    // processes may share: each read reads it afresh, and each write is made
    // to it as it stands and reaches it before it counts. If the file cannot
    // be read or written, the call fails and the memory stays as it was.
    bool writePowerOnValue(int slot, int channel, int total, float value) override;
    bool readPowerOnValue(int slot, int channel, int total, float *value) override;
    bool writeSafeValue(int slot, int channel, int total, float value) override;
    bool readSafeValue(int slot, int channel, int total, float *value) override;

    bool setWatchdogConfig(int slot, int enable, int timeout, int mode) override;
    bool getWatchdogConfig(int slot, int *enable, uint32_t *timeout, int *mode) override;
    // Fails, and the module stays in its safe state, if the memory cannot
    // record that it left it.
    bool resetWatchdog(int slot) override;
    bool refreshWatchdog(int slot) override;
    std::string_view unit(int slot) const override;

    // What a module shows of its watchdog: whether it is in the safe state,
    // and how long until it expires (nothing while it is not counting).
    // False for a slot with no module.
    bool watchdogState(int slot, bool *safeState, std::optional<Clock::duration> *timeLeft);

    // For a rack that runs as a device of its own: brings every watchdog up
    // to date with the clock, and tells when the next one runs out.
    void catchUp();
    std::optional<Clock::time_point> nextExpiry() const;
    // The modules whose watchdog expired but whose safe-state flag the memory
    // could not take yet, each with why: the module is in its safe state all
    // the same, and every later call (catchUp too) tries to store it again.
    // Until it is stored, a rack powered up again starts the module with its
    // watchdog counting from power-up, so that it expires again unless a
    // master refreshes it.
    struct UnstoredSafeState {
        int slot;
        std::string why;
    };
    std::vector<UnstoredSafeState> unstoredSafeStates() const;

    // For a caller that makes several reads as one, as a Modbus request
    // does: while a batch lasts, the memory is read from the file once, so
    // that the reads agree even if another process writes in between.
    class ReadBatch {
    public:
        explicit ReadBatch(Rack &rack) : rack_(rack) { rack_.batch_ = Batch::Open; }
        ~ReadBatch() { rack_.batch_ = Batch::None; }
        ReadBatch(const ReadBatch &) = delete;
        ReadBatch &operator=(const ReadBatch &) = delete;

    private:
        Rack &rack_;
    };

    const Layout &layout() const { return layout_; }

private:
    struct Module {
        std::vector<float> outputs;
        ModuleWatchdog watchdog;
    };

    // The module in this slot, brought up to date with the clock; null for a
    // slot outside the rack or an empty one.
    Module *module(int slot);
    // As module(), and also checks the total and the channel.
    Module *channelModule(int slot, int channel, int total);
    // Makes the change to the file's memory and adopts the result; false if
    // it could not be stored.
    bool store(const StateFile::Change &change);
    // Stores the module's safe-state flag: with the rest of the memory, or,
    // where the file cannot be replaced, in its place in the file.
    bool storeSafeState(int slot);
    // Adopts the file's memory; false if it cannot be read.
    bool refresh();
    bool writeSetting(int slot, int channel, int total, float value, float ChannelMemory::*setting);
    bool readSetting(int slot, int channel, int total, float *value, float ChannelMemory::*setting);

    Layout layout_;
    StateFile stateFile_;
    Now now_;
    RackMemory memory_;           // as last read from the file
    std::vector<Module> modules_; // indexed by slot
    enum class Batch { None, Open, Read } batch_ = Batch::None;
    std::array<std::string, kSlotCount> unstored_; // why each slot's flag is not stored, if so
};

} // namespace rack
