#include "link_table.h"

namespace rack {

uint32_t LinkTable::open() {
    // After four thousand million opens the numbers come round again; 0 and
    // handles still open are skipped.
    do {
        ++last_;
    } while (last_ == 0 || open_.contains(last_));
    open_.insert(last_);
    return last_;
}

bool LinkTable::close(uint32_t handle) {
    return open_.erase(handle) != 0;
}

} // namespace rack
