// One open link to a rack of modules: the ten operations of the module
// access library, each true on success. Every implementation refuses what
// the built-in rack refuses, and a refused call changes nothing, and says
// why in refusal().
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace rack {

class Link {
public:
    virtual ~Link() = default;

    virtual bool writeOutput(int slot, int channel, int total, float value) = 0;
    virtual bool readOutput(int slot, int channel, int total, float *value) = 0;
    virtual bool writePowerOnValue(int slot, int channel, int total, float value) = 0;
    virtual bool readPowerOnValue(int slot, int channel, int total, float *value) = 0;
    virtual bool writeSafeValue(int slot, int channel, int total, float value) = 0;
    virtual bool readSafeValue(int slot, int channel, int total, float *value) = 0;
    virtual bool setWatchdogConfig(int slot, int enable, int timeout, int mode) = 0;
    virtual bool getWatchdogConfig(int slot, int *enable, uint32_t *timeout, int *mode) = 0;
    virtual bool resetWatchdog(int slot) = 0;
    virtual bool refreshWatchdog(int slot) = 0;

    // Why the last operation that returned false refused, in plain words.
    const std::string &refusal() const { return refusal_; }
    // What the trace should say of an operation that succeeded, where the
    // module did other than the rack would (empty where nothing); taken once.
    std::string takeNote() { return std::exchange(note_, {}); }
    // The unit of the values of the module in this slot, as far as the link
    // has seen it; empty when it has not.
    virtual std::string_view unit(int slot) const = 0;

    // The link text it was opened with, as the trace names it.
    const std::string &name() const { return name_; }
    void setName(std::string name) { name_ = std::move(name); }

protected:
    // Keeps the reason and returns false.
    bool refuse(std::string why) {
        refusal_ = std::move(why);
        note_.clear();
        return false;
    }
    void setNote(std::string note) { note_ = std::move(note); }

private:
    std::string refusal_;
    std::string note_;
    std::string name_;
};

} // namespace rack
