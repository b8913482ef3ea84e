// Rectangles of cells: the few operations painting and hit-testing share.
#pragma once

#include <windows.h>

#include <algorithm>

namespace win32 {

inline bool IsEmpty(const RECT &r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// Never inverted: an empty intersection keeps its left and top.
inline RECT Intersect(const RECT &a, const RECT &b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (r.right < r.left)
        r.right = r.left;
    if (r.bottom < r.top)
        r.bottom = r.top;
    return r;
}

// The smallest rectangle holding both; an empty one adds nothing.
inline RECT Union(const RECT &a, const RECT &b) {
    if (IsEmpty(a))
        return b;
    if (IsEmpty(b))
        return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

inline bool Contains(const RECT &r, int col, int row) {
    return col >= r.left && col < r.right && row >= r.top && row < r.bottom;
}

inline bool Covers(const RECT &outer, const RECT &inner) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

inline RECT Offset(const RECT &r, POINT by) {
    return RECT{r.left + by.x, r.top + by.y, r.right + by.x, r.bottom + by.y};
}

} // namespace win32
