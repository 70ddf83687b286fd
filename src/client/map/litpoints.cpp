/*
 * Keeps one mutex-guarded list of points in which equal points are stored once. Each replacement
 * is sorted and stripped of duplicates under the lock, and queries scan or copy the list under the
 * same lock.
 */
#include "litpoints.h"

#include <algorithm>
#include <cstdint>
#include <utility>

void LitPoints::set(std::vector<Point> points)
{
    const std::lock_guard lock(m_mutex);
    m_points = std::move(points);
    const auto byXThenY = [](const Point& a, const Point& b) { return a.x != b.x ? a.x < b.x : a.y < b.y; };
    // The light pass appends its points in this order already.
    if(!std::is_sorted(m_points.begin(), m_points.end(), byXThenY))
        std::sort(m_points.begin(), m_points.end(), byXThenY);
    // std::unique drops only adjacent equals, so the sort must come first.
    m_points.erase(std::unique(m_points.begin(), m_points.end()), m_points.end());
}

bool LitPoints::isNear(const Point& point, float scale) const
{
    constexpr float MaxSquaredDistance = 400.0f;
    const std::lock_guard lock(m_mutex);
    return std::any_of(m_points.begin(), m_points.end(), [&](const Point& lit) {
        // With scale 1.5, a lit x of 33 gives 49.5, truncated to 49.
        const float dx = float(point.x) - float(int(float(lit.x) * scale));
        const float dy = float(point.y) - float(int(float(lit.y) * scale));
        return dx * dx + dy * dy < MaxSquaredDistance;
    });
}

std::vector<Point> LitPoints::snapshot() const
{
    const std::lock_guard lock(m_mutex);
    return m_points;
}
