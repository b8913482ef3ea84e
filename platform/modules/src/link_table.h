// The open links of a process. A handle is a fresh non-zero number for each
// open, so a closed or stale handle is never mistaken for an open one; at
// most kMaxOpenLinks are open at once, so a caller that never closes cannot
// grow memory without bound.
#pragma once

#include "link.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace rack {

inline constexpr size_t kMaxOpenLinks = 64;

class LinkTable {
public:
    // `lastHandle` is taken as the handle given before the first open: tests
    // start the numbers near their end to see them come round.
    explicit LinkTable(uint32_t lastHandle = 0) : last_(lastHandle) {}

    // 0, and the link is dropped, when kMaxOpenLinks are open already.
    uint32_t open(std::unique_ptr<Link> link);
    bool isFull() const { return open_.size() >= kMaxOpenLinks; }
    // False, and nothing happens, for a handle that is not open.
    bool close(uint32_t handle);
    // Null for a handle that is not open.
    Link *find(uint32_t handle) const;

private:
    struct Entry {
        uint32_t handle;
        std::unique_ptr<Link> link;
    };
    uint32_t last_ = 0;
    std::vector<Entry> open_;
};

} // namespace rack
