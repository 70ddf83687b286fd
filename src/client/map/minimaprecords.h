#pragma once

// The one place where the map reads what the minimap remembers of squares it
// holds no tile for. The minimap connects itself as the source of records;
// without one every square reads as the default record {0, 255, 10}.

#include "minimaptile.h"

#include <client/things/position.h>

class MinimapRecordSource
{
public:
    virtual ~MinimapRecordSource() = default;
    // Processing thread only; the reference stays valid until the minimap is cleaned.
    virtual const MinimapTile& getTile(const Position& position) = 0;
    // A copy taken under the minimap's lock: the one query other threads may use.
    virtual MinimapTile copyTile(const Position& position) = 0;
};

// Null disconnects. Set on the processing thread while no search runs on another.
void setMinimapRecordSource(MinimapRecordSource* source);

// The source's getTile, or the default record.
const MinimapTile& getMinimapRecord(const Position& position);
// The source's copyTile, or the default record.
MinimapTile copyMinimapRecord(const Position& position);
