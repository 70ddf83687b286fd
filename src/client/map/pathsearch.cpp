/*
 * Searches one floor with A*: run seeds the grid with the start, pops the queue's best entry and
 * relaxes its neighbours until the goal is popped or a limit is met. A cheaper way to a square
 * pushes a second entry instead of changing the queued one, so outdated entries are dropped when
 * popped. Squares load lazily, through the source's fill per chunk and its read for those left
 * unread. Costs and directions stay in the grid, so directionsTo is called after run.
 */
#include "pathsearch.h"
#include "searchposition.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

int64_t manhattan(const Position& a, const Position& b)
{
    return std::llabs(int64_t(a.x) - b.x) + std::llabs(int64_t(a.y) - b.y);
}

} // namespace

// The grid's loader keeps a reference to the source, which must therefore outlive the search.
PathSearch::PathSearch(SquareSource& source, const SearchRules& rules, const Position& start, const Position& goal)
    : m_source(source), m_rules(rules), m_start(start), m_goal(goal),
      m_grid([&source](uint32_t cx, uint32_t cy, SearchGrid::Chunk& chunk) { source.fill(cx, cy, chunk); }),
      m_open(Later{rules.tiesByCost})
{
}

float PathSearch::estimate(const Position& position) const
{
    if(m_rules.distance == SearchRules::Manhattan)
        return float(manhattan(position, m_goal)) * m_rules.distanceFactor;
    // Subtracting in 64 bits before the conversion keeps nearby large coordinates apart, which
    // float alone could round together.
    const float dx = float(int64_t(position.x) - m_goal.x);
    const float dy = float(int64_t(position.y) - m_goal.y);
    return std::sqrt(dx * dx + dy * dy) * m_rules.distanceFactor;
}

PathSearch::Outcome PathSearch::run()
{
    // InvalidDirection marks the start as the end of the walk back in directionsTo.
    const auto [first, firstId] = m_grid.locate(m_start.x, m_start.y);
    *first = {1, 0, estimate(m_start), uint8_t(Qln::InvalidDirection), SearchSquare::Open};
    int64_t reached = 1;
    m_open.push({first->priority, 0, firstId});

    Outcome outcome;
    int64_t bestDistance = manhattan(m_start, m_goal);
    const SearchSquare* closest = nullptr;
    while(!m_open.empty()) {
        if(outcome.pops >= m_rules.popLimit) {
            outcome.end = End::OutOfPops;
            break;
        }
        const Entry entry = m_open.top();
        m_open.pop();
        ++outcome.pops;
        // Tested before the goal check, so even a popped goal does not count once the limit is
        // exceeded.
        if(reached > m_rules.reachedLimit) {
            outcome.end = End::OverReachedLimit;
            break;
        }
        const SearchSquare& current = m_grid.byId(entry.square);
        // A square pushed at cost 30 and improved to 20 has two entries; the one holding 30 no
        // longer matches and is skipped, though it counted as a pop.
        if(m_rules.staleByCost ? entry.costAtPush != current.cost : entry.priority != current.priority)
            continue;

        const auto [x, y] = m_grid.positionOf(entry.square);
        const Position position(x, y, m_start.z);
        const int64_t distance = manhattan(position, m_goal);
        if(distance < bestDistance || (distance == bestDistance && closest && current.cost < closest->cost)) {
            outcome.closest = position;
            closest = &current;
            bestDistance = distance;
        }
        // Testing at the pop, not at the push, lets a cheaper way found while the goal waits still
        // replace the first.
        if(position == m_goal) {
            outcome.end = End::Reached;
            break;
        }

        forEachNeighbour(position, [&](int dx, int dy, const Position& next) {
            const auto [square, id] = m_grid.locate(next.x, next.y);
            if(square->state == SearchSquare::Unread && !m_source.read(next, *square))
                return;
            if(square->state != SearchSquare::Open)
                return;
            const float cost = current.cost + square->stepCost * (dx != 0 && dy != 0 ? m_rules.diagonalStep : m_rules.straightStep);
            if(!(cost < square->cost))
                return;
            // Infinite cost means not reached before, so a later improvement is not counted again.
            if(square->cost == std::numeric_limits<float>::infinity())
                ++reached;
            square->cost = cost;
            square->direction = uint8_t(stepDirection(dx, dy));
            square->priority = cost + estimate(next);
            m_open.push({square->priority, cost, id});
        });
    }
    return outcome;
}

std::vector<Qln::Direction> PathSearch::directionsTo(Position at)
{
    // The stored direction is the step that entered the square, so subtracting its offset gives
    // the predecessor. Steps gather from the far end, hence the reversal.
    std::vector<Qln::Direction> directions;
    for(const SearchSquare* square = &this->at(at); square->direction != Qln::InvalidDirection; square = &this->at(at)) {
        const auto direction = Qln::Direction(square->direction);
        directions.push_back(direction);
        const auto [dx, dy] = stepOffset(direction);
        at = Position(at.x - dx, at.y - dy, at.z);
    }
    std::reverse(directions.begin(), directions.end());
    return directions;
}
