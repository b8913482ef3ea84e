// The open links to the rack. A handle is a fresh non-zero number for each
// open, so a closed or stale handle is never mistaken for an open one.
#pragma once

#include <cstdint>
#include <unordered_set>

namespace rack {

class LinkTable {
public:
    uint32_t open();
    // False, and nothing happens, for a handle that is not open.
    bool close(uint32_t handle);
    bool isOpen(uint32_t handle) const { return open_.contains(handle); }

private:
    uint32_t last_ = 0;
    std::unordered_set<uint32_t> open_;
};

} // namespace rack
