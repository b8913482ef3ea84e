// The module access library's operations: uart_Open names a link, and each
// operation goes to the link its handle was opened on.
#pragma once

#include "link_table.h"
#include "default_link.h"
#include "link_text.h"
#include "rack.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace rack {

class ModuleLibrary {
public:
    using PowerUp = std::function<Rack()>;
    using ChooseDefaultLink = std::function<DefaultLink()>;

    // Nothing is read or connected until the first open: the built-in rack
    // powers up when a builtin link is first opened.
    ModuleLibrary(PowerUp powerUpBuiltin, ChooseDefaultLink defaultLink);
    // A library whose built-in rack is this one, and whose default link is it.
    explicit ModuleLibrary(Rack builtin);
    // Handles on the built-in rack reach it where it is: it stays put.
    ModuleLibrary(const ModuleLibrary &) = delete;
    ModuleLibrary &operator=(const ModuleLibrary &) = delete;

    // The link the text names (see link_text.h; the empty text names the
    // default link). Returns 0 for a malformed text, a link that cannot be
    // opened, or when kMaxOpenLinks are open already.
    uint32_t open(const char16_t *connection);
    bool close(uint32_t handle);

    bool writeOutput(uint32_t handle, int slot, int channel, int total, float value);
    bool readOutput(uint32_t handle, int slot, int channel, int total, float *value);
    bool writePowerOnValue(uint32_t handle, int slot, int channel, int total, float value);
    bool readPowerOnValue(uint32_t handle, int slot, int channel, int total, float *value);
    bool writeSafeValue(uint32_t handle, int slot, int channel, int total, float value);
    bool readSafeValue(uint32_t handle, int slot, int channel, int total, float *value);
    bool setWatchdogConfig(uint32_t handle, int slot, int enable, int timeout, int mode);
    bool getWatchdogConfig(uint32_t handle, int slot, int *enable, uint32_t *timeout, int *mode);
    bool resetWatchdog(uint32_t handle, int slot);
    bool refreshWatchdog(uint32_t handle, int slot);

    // Why the last call that failed refused, in plain words.
    const std::string &refusal() const { return refusal_; }
    // What the link said of the last call that succeeded, where its module
    // did other than the rack would; empty where nothing.
    const std::string &note() const { return note_; }
    // Where the link of the last open came from: the default link's source
    // (link_text.h) for the empty text, else empty.
    const std::string &openedFrom() const { return openedFrom_; }
    // The link a handle stands for, as the trace names it: its link text, or
    // "-" for a handle that is not open.
    std::string linkName(uint32_t handle) const;
    // The unit of the values of the module in this slot, empty if not known.
    std::string_view unit(uint32_t handle, int slot) const;

private:
    Rack &builtin();
    uint32_t refuseOpen(std::string why);
    // The open link of a handle; null, with the reason kept, for one that is
    // not open.
    Link *find(uint32_t handle);
    // The link's result, with its reason kept when it refused.
    bool fromLink(Link &link, bool success);
    // Every operation reaches its handle's link here, and only here.
    template <typename... Parameters, typename... Arguments>
    bool call(uint32_t handle, bool (Link::*operation)(Parameters...), Arguments... arguments) {
        Link *link = find(handle);
        return link && fromLink(*link, (link->*operation)(arguments...));
    }

    PowerUp powerUpBuiltin_;
    ChooseDefaultLink defaultLink_;
    // Before the links, so that it outlives every handle on it.
    std::optional<Rack> builtin_;
    LinkTable links_;
    std::string refusal_;
    std::string note_;
    std::string openedFrom_;
};

} // namespace rack
