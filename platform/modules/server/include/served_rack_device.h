// The simulated rack as serve runs it: the rack, which keeps its memory in
// the state file, and its own register map on it (rack_server.h).
#pragma once

#include "rack.h"
#include "rack_server.h"

namespace rack {

namespace detail {
// Constructed before the server that refers to it.
struct OwnRack {
    Rack rack;
};
} // namespace detail

class ServedRackDevice final : private detail::OwnRack, public RackServer {
public:
    ServedRackDevice(const Layout &layout, StateFile stateFile, Rack::Now now)
        : OwnRack{Rack(layout, std::move(stateFile), std::move(now))}, RackServer(rack, layout) {}

    Rack &servedRack() { return rack; }
};

} // namespace rack
