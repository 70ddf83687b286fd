#pragma once

#include "minimaprecordstore.h"
#include "minimaptile.h"

#include <client/map/tile.h>
#include <client/things/position.h>

#include <framework/stdext/color.h>
#include <framework/stdext/point.h>
#include <framework/stdext/rect.h>

#include <string>

// The overview map of what the player has seen, in one of two kinds: the
// casual one colours squares itself, the HD one shows prepared images.
class Minimap
{
public:
    Minimap() = default;
    Minimap(const Minimap&) = delete;
    Minimap& operator=(const Minimap&) = delete;
    virtual ~Minimap() = default;

    // Forgets every record.
    virtual void clean() { m_records.clean(); }
    virtual void terminate() = 0;
    virtual void update(const Position& camera, const Rect& screenRect, float scale, bool force) = 0;
    virtual void draw(const Rect& screenRect, const Position& mapCenter, float scale, const Color& color,
                      const std::string& shader) = 0;
    virtual Position getTilePosition(const Point& point, const Rect& screenRect, const Position& mapCenter, float scale) = 0;
    virtual Rect getTileRect(const Position& position, const Rect& screenRect, const Position& mapCenter, float scale) = 0;
    virtual void updateTile(const Position& position, const TilePtr& tile) = 0;
    // Valid until the next clean; processing thread only.
    virtual const MinimapTile* getTile(const Position& position) { return &m_records.get(position); }
    // Any thread.
    virtual MinimapTile copyTile(const Position& position) { return m_records.copy(position); }
    virtual bool loadVkmm(const std::string& fileName) = 0;
    virtual void saveVkmm(const std::string& fileName) = 0;
    virtual bool isHdMinimap() = 0;
    virtual void setFullView() = 0;
    virtual void setNormalView() = 0;
    virtual void afterLoad() = 0;
    virtual void saveMinimap() = 0;
    virtual void initFramebuffer() = 0;
    virtual void initWorkerThereads() = 0;
    virtual void afterTileUpdate() = 0;
    virtual Position clampPosition(const Position& position) = 0;

protected:
    // The records of the seen squares, which both kinds keep alike.
    MinimapRecordStore m_records;
};

// The record of a square, as both kinds keep it.
MinimapTile minimapTileOf(const TilePtr& tile);
