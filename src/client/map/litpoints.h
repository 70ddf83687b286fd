#pragma once

#include <framework/stdext/point.h>

#include <mutex>
#include <vector>

// The screen points the last light pass found lit. The light pass writes them
// on the main thread while the map widget tests against them on the
// processing thread; every access holds the one mutex, and the list itself is
// never handed out.
class LitPoints
{
public:
    // Takes over the points, sorted by x then y, without consecutive duplicates.
    void set(std::vector<Point> points);
    // Whether a lit point, its coordinates scaled (and truncated), lies closer
    // than 20 pixels (squared distance below 400, in float).
    bool isNear(const Point& point, float scale = 1.0f) const;
    // A copy of the current list.
    std::vector<Point> snapshot() const;

private:
    mutable std::mutex m_mutex;
    std::vector<Point> m_points;
};
