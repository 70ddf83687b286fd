#pragma once

#include "searchgrid.h"

#include <client/things/position.h>
#include <client/things/qln.h>

#include <cstdint>
#include <optional>
#include <queue>
#include <vector>

// Where a path search learns what its squares hold: the map's tiles, or a
// snapshot of them.
class SquareSource
{
public:
    virtual ~SquareSource() = default;
    // What the source knows of a chunk's squares, when the search first touches it.
    virtual void fill(uint32_t /*cx*/, uint32_t /*cy*/, SearchGrid::Chunk& /*chunk*/) {}
    // A square the fill left unread, on its first visit: sets its state (and
    // its step cost when open). False leaves it unread and skips the visit.
    virtual bool read(const Position& position, SearchSquare& square) = 0;
};

// How a search weighs its steps, orders its open set and when it stops.
struct SearchRules
{
    enum Distance : uint8_t { StraightLine, Manhattan };

    float straightStep, diagonalStep; // factors of the entered square's step cost
    Distance distance;                // the estimate to the goal, in squares...
    float distanceFactor;             // ... times this
    bool tiesByCost;  // equal priorities: the smaller cost at push first
    bool staleByCost; // an entry is stale once its square's cost changed, else once its priority did
    int64_t reachedLimit; // gives up when more squares than this were reached, tested at each pop
    int64_t popLimit;     // stops after this many pops
};

// An A* search on one floor from start to goal over a source's squares.
class PathSearch
{
public:
    enum class End { Reached, Exhausted, OutOfPops, OverReachedLimit };
    struct Outcome
    {
        End end = End::Exhausted;
        int64_t pops = 0;
        // The popped square nearest to the goal (Manhattan), the cheaper of
        // equals, when one came nearer than the start.
        std::optional<Position> closest;
    };

    PathSearch(SquareSource& source, const SearchRules& rules, const Position& start, const Position& goal);

    // The square, read by the source's fill but not by its read.
    SearchSquare& at(const Position& position) { return m_grid.at(position.x, position.y); }
    // Searches from the start, which gets cost 0 whatever the source said of it.
    Outcome run();
    // The steps from the start to a reached square, in walking order.
    std::vector<Qln::Direction> directionsTo(Position at);

private:
    struct Entry
    {
        float priority;
        float costAtPush;
        uint32_t square; // the grid's id
    };
    struct Later
    {
        bool tiesByCost;
        bool operator()(const Entry& a, const Entry& b) const
        {
            if(a.priority != b.priority || !tiesByCost)
                return a.priority > b.priority;
            return a.costAtPush > b.costAtPush;
        }
    };

    float estimate(const Position& position) const;

    SquareSource& m_source;
    const SearchRules m_rules;
    const Position m_start, m_goal;
    SearchGrid m_grid;
    std::priority_queue<Entry, std::vector<Entry>, Later> m_open;
};
