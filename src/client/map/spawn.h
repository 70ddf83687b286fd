#pragma once

#include "creaturetype.h"
#include "positionkeyhash.h"

#include <client/things/attributemap.h>
#include <client/things/position.h>

#include <framework/lua/luaobject.h>

#include <unordered_map>
#include <vector>

class Spawn;
using SpawnPtr = stdext::shared_object_ptr<Spawn>;

// An area around a centre in which creature types appear at given positions.
class Spawn : public LuaObject
{
public:
    // A radius of -1 accepts every position.
    static constexpr int UnlimitedRadius = -1;

    void setRadius(int radius) { m_attribs.set(AttrRadius, radius); }
    int getRadius() const { return m_attribs.get<int>(AttrRadius, 0); }
    void setCenterPos(const Position& position) { m_attribs.set(AttrCenter, position); }
    // The invalid position when none is set.
    Position getCenterPos() const { return m_attribs.get<Position>(AttrCenter, Position()); }

    // Whether the position lies in the square of the radius around `centre` (z is not compared).
    static bool covers(const Position& centre, int radius, const Position& position);

    // Puts a creature of the type on the map at the position and keeps the
    // entry (an entry already there stays). A position outside the square is
    // refused with a warning.
    void addCreature(const Position& position, const CreatureTypePtr& type);
    // Forgets the entry; a creature already on the map stays there.
    void removeCreature(const Position& position) { m_creatures.erase(position); }
    void clearCreatures() { m_creatures.clear(); }
    std::vector<CreatureTypePtr> getCreatures() const;
    const std::unordered_map<Position, CreatureTypePtr, PositionKeyHash>& getCreatureEntries() const { return m_creatures; }

private:
    enum Attr : uint8_t { AttrRadius = 0, AttrCenter };

    AttributeMap m_attribs;
    std::unordered_map<Position, CreatureTypePtr, PositionKeyHash> m_creatures;
};
