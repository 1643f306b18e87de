#pragma once
// os::Rect: a rectangle with inclusive edges in view coordinates. A
// 24-pixel-wide view has left 0 and right 23, so Width() is 23. The
// default rectangle is empty (left > right), which layout code reads as
// "no frame yet".

#include "os/Point.h"

#include <algorithm>

namespace os {

class Rect {
public:
    constexpr Rect() = default;
    constexpr Rect(float l, float t, float r, float b) : left(l), top(t), right(r), bottom(b) {}
    constexpr Rect(const Point& leftTop, const Point& rightBottom)
        : left(leftTop.x), top(leftTop.y), right(rightBottom.x), bottom(rightBottom.y)
    {}

    constexpr float Width() const { return right - left; }
    constexpr float Height() const { return bottom - top; }
    constexpr Point Size() const { return {Width(), Height()}; }
    constexpr Point LeftTop() const { return {left, top}; }
    constexpr Point RightBottom() const { return {right, bottom}; }
    constexpr bool IsValid() const { return left <= right && top <= bottom; }

    // True when the two overlap or touch; edges count.
    constexpr bool DoIntersect(const Rect& o) const
    {
        return !(o.right < left || o.left > right || o.bottom < top || o.top > bottom);
    }
    constexpr bool DoIntersect(const Point& p) const
    {
        return p.x >= left && p.x <= right && p.y >= top && p.y <= bottom;
    }
    constexpr Rect operator&(const Rect& o) const
    {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    }
    // The smallest rectangle holding both; an invalid side is ignored.
    constexpr Rect operator|(const Rect& o) const
    {
        if (!IsValid()) return o;
        if (!o.IsValid()) return *this;
        return {std::min(left, o.left), std::min(top, o.top), std::max(right, o.right), std::max(bottom, o.bottom)};
    }
    constexpr Rect operator+(const Point& p) const { return {left + p.x, top + p.y, right + p.x, bottom + p.y}; }
    constexpr Rect operator-(const Point& p) const { return {left - p.x, top - p.y, right - p.x, bottom - p.y}; }
    constexpr bool operator==(const Rect&) const = default;

    float left = 999999.0f;
    float top = 999999.0f;
    float right = -999999.0f;
    float bottom = -999999.0f;
};

} // namespace os
