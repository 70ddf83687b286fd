#pragma once

#include "awarerange.h"
#include "position.h"

#include <framework/core/scheduledevent.h>

class Creature;
using CreaturePtr = stdext::shared_object_ptr<Creature>;
class WorldTile;

// The map as the things on it use it, passed to them in each call that needs it.
class WorldMap
{
public:
    virtual ~WorldMap() = default;

    // Null where no tile is stored.
    virtual WorldTile* getWorldTile(const Position& position) const = 0;
    // Null outside the map.
    virtual WorldTile* getOrCreateWorldTile(const Position& position) = 0;
    // Every view rebuilds its visible tiles before its next draw.
    virtual void requestVisibleTilesCacheUpdate() = 0;
    virtual const AwareRange& getAwareRangeValues() const = 0;
    // The walking creature's next update, due in delay milliseconds: the
    // event calls creature->onWalkUpdateDue with this map.
    virtual ScheduledEventPtr scheduleWalkUpdate(const CreaturePtr& creature, int delay) = 0;
};
