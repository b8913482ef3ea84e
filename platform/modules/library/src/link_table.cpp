#include "link_table.h"

#include <algorithm>

namespace rack {

uint32_t LinkTable::open(std::unique_ptr<Link> link) {
    Link *opened = link.get();
    return add(opened, std::move(link));
}

uint32_t LinkTable::open(Link &shared) {
    return add(&shared, nullptr);
}

uint32_t LinkTable::add(Link *link, std::unique_ptr<Link> owned) {
    if (!link || isFull())
        return 0;
    // After four thousand million opens the numbers come round again; 0 and
    // handles still open are skipped.
    do {
        ++last_;
    } while (last_ == 0 || find(last_));
    open_.push_back({last_, link, std::move(owned)});
    return last_;
}

bool LinkTable::close(uint32_t handle) {
    auto found = std::find_if(open_.begin(), open_.end(),
                              [handle](const Entry &entry) { return entry.handle == handle; });
    if (found == open_.end())
        return false;
    open_.erase(found);
    return true;
}

Link *LinkTable::find(uint32_t handle) const {
    for (const Entry &entry : open_) {
        if (entry.handle == handle)
            return entry.link;
    }
    return nullptr;
}

} // namespace rack
