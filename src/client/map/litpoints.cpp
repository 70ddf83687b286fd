#include "litpoints.h"

#include <algorithm>
#include <cstdint>
#include <utility>

void LitPoints::set(std::vector<Point> points)
{
    const std::lock_guard lock(m_mutex);
    m_points = std::move(points);
    std::sort(m_points.begin(), m_points.end(), [](const Point& a, const Point& b) {
        return a.x != b.x ? a.x < b.x : a.y < b.y;
    });
    m_points.erase(std::unique(m_points.begin(), m_points.end()), m_points.end());
}

bool LitPoints::isNear(const Point& point) const
{
    constexpr int64_t MaxSquaredDistance = 400;
    const std::lock_guard lock(m_mutex);
    return std::any_of(m_points.begin(), m_points.end(), [&](const Point& lit) {
        const int64_t dx = int64_t(lit.x) - point.x;
        const int64_t dy = int64_t(lit.y) - point.y;
        return dx * dx + dy * dy < MaxSquaredDistance;
    });
}

std::vector<Point> LitPoints::snapshot() const
{
    const std::lock_guard lock(m_mutex);
    return m_points;
}
