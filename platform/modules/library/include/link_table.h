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
    // A link the table does not own, which outlives the handle: the built-in
    // rack, which every handle on it shares.
    uint32_t open(Link &shared);
    bool isFull() const { return open_.size() >= kMaxOpenLinks; }
    // False, and nothing happens, for a handle that is not open.
    bool close(uint32_t handle);
    // Null for a handle that is not open.
    Link *find(uint32_t handle) const;

private:
    struct Entry {
        uint32_t handle;
        Link *link;
        std::unique_ptr<Link> owned; // null for a shared link
    };
    uint32_t add(Link *link, std::unique_ptr<Link> owned);
    uint32_t last_ = 0;
    std::vector<Entry> open_;
};

} // namespace rack
