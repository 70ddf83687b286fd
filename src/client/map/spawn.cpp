/*
 * Puts creatures of given types on the global map within a spawn's square and keeps one entry per
 * position, from which the types can be listed later.
 */
#include "spawn.h"
#include "map.h"

#include <framework/core/logger.h>
#include <framework/stdext/cast.h>
#include <framework/stdext/format.h>

namespace {

// Creatures of spawns stand above the items of their tile.
constexpr int SpawnCreatureStackPos = 4;

} // namespace

// A radius of 2 around x = 100 takes 98 to 102. The edges are computed in 64 bits, so a centre or
// radius near the limits of int does not wrap.
bool Spawn::covers(const Position& centre, int radius, const Position& position)
{
    if(radius == UnlimitedRadius)
        return true;
    const int64_t r = radius;
    return int64_t(centre.x) - r <= position.x && position.x <= int64_t(centre.x) + r &&
           int64_t(centre.y) - r <= position.y && position.y <= int64_t(centre.y) + r;
}

void Spawn::addCreature(const Position& position, const CreatureTypePtr& type)
{
    if(!type)
        return;
    const Position centre = getCenterPos();
    const int radius = getRadius();
    if(!covers(centre, radius, position)) {
        g_logger.warning(stdext::format(
            "cannot place creature at %s (spawn's center position: %s, spawn radius: %d) (increment radius)",
            stdext::to_string(position), stdext::to_string(centre), radius));
        return;
    }
    // The map gets the creature even when emplace then keeps an older entry for the same position.
    g_map.addThing(type->cast(), position, SpawnCreatureStackPos);
    m_creatures.emplace(position, type);
}

std::vector<CreatureTypePtr> Spawn::getCreatures() const
{
    std::vector<CreatureTypePtr> types;
    types.reserve(m_creatures.size());
    for(const auto& [position, type] : m_creatures)
        types.push_back(type);
    return types;
}
