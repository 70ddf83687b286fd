#pragma once

#include "position.h"

#include <framework/lua/luaobject.h>

#include <cstdint>
#include <vector>

class Creature;
using CreaturePtr = stdext::shared_object_ptr<Creature>;
class Thing;
using ThingPtr = stdext::shared_object_ptr<Thing>;

// A square of the map as the things on it use it; the map's tiles implement it.
class WorldTile : public LuaObject
{
public:
    virtual const Position& getPosition() const = 0;
    // No things in the stack.
    virtual bool isEmpty() const = 0;
    virtual uint8_t getDrawElevation() const = 0;
    virtual uint16_t getGroundSpeed() const = 0;
    virtual bool isBlocking() const = 0;
    virtual bool isWalkable(bool ignoreCreatures = false) const = 0;
    virtual bool isPathable() const = 0;
    virtual bool canShoot(int distance) const = 0;
    virtual std::vector<ThingPtr> getThings() const = 0;
    // -1 when the thing is not in the stack.
    virtual int getThingStackPos(const Thing* thing) const = 0;
    // The creatures whose drawn square lies over this tile while they walk.
    virtual void addWalkingCreature(const CreaturePtr& creature) = 0;
    virtual void removeWalkingCreature(const CreaturePtr& creature) = 0;
};

using WorldTilePtr = stdext::shared_object_ptr<WorldTile>;
