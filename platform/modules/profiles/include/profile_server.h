// An imitation of another maker's device, as its profile and manual describe
// it: its output registers, range codes, stored values and watchdog, with
// the behaviours that differ from the rack's own (a value shared by power-on
// and safe, a watchdog left by the next write, a coupler that answers every
// request with an exception once its watchdog has expired). Its memory lasts
// while it runs; it is what the tests, and a technician without the
// hardware, try a profile against.
#pragma once

#include "profile.h"
#include "served_device.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace rack {

struct ModbusRequest;

class ProfileServer final : public ServedDevice {
public:
    using Now = std::function<Clock::time_point()>;

    // The modules to fit, as a comma-separated list: for a device whose
    // slot is a unit identifier, the one address served (default the first
    // the profile allows);
    // behind a coupler, the modules' identities in position order
    // ("559,556"; default each of the profile's modules once), among them
    // digital terminals (bit 15 set) and the profile's other terminals. Null, with
    // the reason in `error`, for a list that does not fit the profile.
    static std::unique_ptr<ProfileServer> create(const Profile &profile, std::string_view modules,
                                                 Now now, std::string &error);

    int answer(int unit, const uint8_t *pdu, size_t length) override;
    uint16_t *registers() override { return registers_.data(); }
    std::string_view lastRefusal() const override { return lastRefusal_; }
    void catchUp() override;
    std::optional<Clock::time_point> nextExpiry() const override;
    int unit() const override;
    std::string description() const override;

    // As when the device is switched off and on again: each output at its
    // power-on value (0 where it keeps none), each watchdog stopped; what it
    // keeps in non-volatile memory stays: stored values, range codes and
    // the watchdog's time, which a device with a save command keeps only as
    // last saved.
    void powerCycle();

private:
    struct Watchdog {
        uint16_t timeout = 0; // raw, in the profile's units
        uint16_t saved = 0;   // the time as last saved, where the profile has a save
        uint16_t trigger = 0;
        bool running = false;
        std::optional<Clock::time_point> deadline;
        bool expired = false;
        size_t stopped = 0; // writes of the stop sequence received in order
    };
    struct Module {
        int unit;
        const ProfileModule *kind;
        int offset; // first channel's place in the coupler's image
        std::vector<uint16_t> outputs, powerOn, safe; // the raw's words, channel after channel
        std::vector<uint16_t> codes;
        std::vector<uint16_t> controls; // where the mapping gives each channel a control word
        uint16_t digitalOutputs = 0, digitalDefaults = 0; // one bit per channel
        Watchdog watchdog;                                // unless the device has one for all
    };

    ProfileServer(const Profile &profile, Now now) : profile_(profile), now_(std::move(now)) {}

    std::vector<Watchdog *> watchdogs() {
        std::vector<Watchdog *> all = {&deviceWatchdog_};
        for (Module &module : modules_)
            all.push_back(&module.watchdog);
        return all;
    }
    Watchdog &watchdogOf(Module &module) {
        return profile_.watchdog.deviceWide ? deviceWatchdog_ : module.watchdog;
    }
    void expire(Module &module);
    // One write to a register of the stop sequence: the whole sequence in
    // order stops the watchdog and clears its fault, or, where an output
    // write arms it, clears the fault and restarts the count.
    void stopStep(Watchdog &watchdog, int address, uint16_t value);
    void restart(Watchdog &dog);
    int read(int unit, int address, uint16_t &value);
    // Register i of a write request: a value's register is checked with the
    // others of its value, which the request must carry whole.
    int write(int unit, const ModbusRequest &request, int i, bool apply);
    // The word of a module's table at base that holds the address, counted
    // in the table's words, channel c's value at c times the raw's words;
    // -1 if none. In the output image each value lies where the module's
    // mapping and place put it.
    int wordAt(const Module &module, int base, int address, bool image) const;
    int checkValue(const Module &module, int word, const ModbusRequest &request, int i);
    // The channel whose control word the address is; -1 if none.
    int controlAt(const Module &module, int base, int address) const;
    int refuse(int exception, std::string_view why);

    Profile profile_;
    Now now_;
    std::vector<Module> modules_;
    std::vector<uint16_t> listing_; // a coupler's module list, after its own identity
    Watchdog deviceWatchdog_;
    RegisterSpace registers_;
    std::string_view lastRefusal_;
};

} // namespace rack
