#pragma once

#include "floorblocks.h"
#include "knowncreatures.h"
#include "litpoints.h"
#include "mapattributes.h"
#include "mapposition.h"
#include "mapview.h"
#include "minimaprecords.h"
#include "pathfindflags.h"
#include "pathsnapshot.h"
#include "squarefacts.h"
#include "tile.h"

#include <client/things/animatedtext.h>
#include <client/things/awarerange.h>
#include <client/things/creature.h>
#include <client/things/item.h>
#include <client/things/light.h>
#include <client/things/missile.h>
#include <client/things/pathfindresult.h>
#include <client/things/position.h>
#include <client/things/qln.h>
#include <client/things/statictext.h>
#include <client/things/thing.h>
#include <client/things/worldmap.h>

#include <framework/core/filestream.h>
#include <framework/stdext/color.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

struct PositionHash
{
    size_t operator()(const Position& position) const noexcept
    {
        return std::hash<uint64_t>()((uint64_t(uint32_t(position.x)) << 24) ^ (uint64_t(uint32_t(position.y)) << 4) ^
                                     uint64_t(uint16_t(position.z)));
    }
};

// What a map description may tell of a square before its things.
struct TileLead
{
    uint16_t groundSpeed;
    bool blocking;
};

// The client's model of the revealed world: tiles by position, kept per floor
// in blocks of 32 x 32 squares. Positions outside the map are answered with
// null, false or no effect. The things on it reach it as a WorldMap passed to them.
class Map final : public WorldMap
{
public:
    static constexpr int Floors = 16;

    WorldTile* getWorldTile(const Position& position) const override { return getTile(position).get(); }
    WorldTile* getOrCreateWorldTile(const Position& position) override { return getOrCreateTile(position).get(); }
    // A dispatcher event, "Creature::nextWalkUpdate", that calls the creature back with this map (mapcreatures.cpp).
    ScheduledEventPtr scheduleWalkUpdate(const CreaturePtr& creature, int delay) override;

    // The tile at the position, or a shared null pointer.
    const TilePtr& getTile(const Position& position) const
    {
        const IndexedSquare square(position);
        if(!square.indexed())
            return s_nullTile;
        return m_floors[square.z].tileAt(square.x, square.y);
    }
    // The slot's tile, created when empty; the shared null pointer outside the map.
    const TilePtr& getOrCreateTile(const Position& position);
    // The same, an empty slot taking the spare (when there is one) in place of a new tile.
    const TilePtr& getOrCreateTileFromSpare(const Position& position, TilePtr& spare);
    // Always a new tile in the slot, releasing the one that was there.
    const TilePtr& createTile(const Position& position);
    // Every tile of one floor, or of all floors in order when the floor is
    // negative, in block-key and slot order; nothing for floors above 15.
    std::vector<TilePtr> getTiles(int floor = -1) const;
    // Empties the tile and drops it when nothing keeps it.
    void cleanTile(const Position& position);
    // cleanTile on count squares from first along y, in that order; squares
    // with nothing to do cost a block lookup per block.
    void cleanTiles(const Position& first, int count);
    // The same; a dropped tile that nothing else could tell from a new one
    // goes, renewed, to the spare instead of being freed. With deferMinimap,
    // a square left without a tile is not recorded in the minimap: the
    // answer is then true, and the caller calls recordMissingTile before
    // anything else could look (or updates the square's record itself).
    bool cleanTileKeepingSpare(const Position& position, TilePtr& spare, bool deferMinimap = false);
    // The tile of a square described again that may keep its items when the
    // description lists equal ones: cleaning it would run nothing but take
    // its items off, and would leave it in its slot (renewed when bare)
    // with nothing recorded in between. Null otherwise.
    Tile* findTileKeepingItems(const Position& position) const;
    // What cleaning that tile and putting its first count items back
    // (count >= 1) leaves; the other items go. The answer is that of
    // cleanTileKeepingSpare with deferMinimap, and the caller then notifies
    // the update as for items added.
    bool cleanTileKeepingItems(Tile& tile, size_t count);
    // cleanTileKeepingItems for all of the tile's items, then the lead (when
    // given) set on it and the update notified as for items added, in one step.
    void cleanTileKeepingAllItems(Tile& tile, const std::optional<TileLead>& lead);
    // The minimap records the square as one without a tile.
    void recordMissingTile(const Position& position) { updateMinimap(position, s_nullTile); }
    // A tile's things changed: the views of the map rebuild their visible
    // tiles, and an item change updates the minimap record (on the central
    // floor only under feature 81). Positions outside the map are ignored.
    void notifyTileUpdate(const Position& position, bool isItem);

    // Items, creatures and effects go onto the tile (created when missing);
    // missiles and texts into the map's lists, a text merged into one shown
    // there before when that one takes it.
    void addThing(const ThingPtr& thing, const Position& position, int stackPos = -1);
    // The most effects and animated texts the map shows at once; a new one
    // beyond takes the place of the oldest, which leaves the map then.
    static constexpr size_t MaxLiveEffects = 2048;
    static constexpr size_t MaxAnimatedTexts = 256;
    ThingPtr getThing(const Position& position, int stackPos) const;
    bool removeThing(const ThingPtr& thing);
    bool removeThingByPos(const Position& position, int stackPos);

    // An item takes the colour; a creature passes it to its tile's top thing
    // when that is an item; anything else is ignored.
    void colorizeThing(const ThingPtr& thing, const Color& color);
    // The same with no colour (0, 0, 0, 0).
    void removeThingColor(const ThingPtr& thing);

    // Takes every known creature off its tile, in ascending id order, and
    // forgets them all; drops the missiles and the texts. The creature
    // limit's warning may come again.
    void cleanDynamicThings();
    // The dynamic things, the missiles, the texts, every tile, the waypoints,
    // the towns, the houses and the spawns.
    void clean();
    void cleanTexts();

    // The missiles in flight on a floor; none for a floor outside 0..15.
    const std::vector<MissilePtr>& getFloorMissiles(int z) const;
    const std::vector<AnimatedTextPtr>& getAnimatedTexts() const { return m_animatedTexts; }
    const std::vector<StaticTextPtr>& getStaticTexts() const { return m_staticTexts; }

    // Named positions of map files; the first name of a position stays.
    void addWaypoint(const Position& position, const std::string& name) { m_waypoints.emplace(position, name); }
    const std::unordered_map<Position, std::string, PositionHash>& getWaypoints() const { return m_waypoints; }

    // Awareness (mapawareness.cpp). Nothing is aware before the first central position.
    // The centre is the view's: setting it moves no creature, the local player neither.
    void setCentralPosition(const Position& position);
    const Position& getCentralPosition() const { return m_centralPosition; }
    // Each change is followed by removeUnawareThings().
    void setAwareRange(const AwareRange& range) { m_awareRange = range; }
    const AwareRange& getAwareRangeValues() const override { return m_awareRange; }
    // (left + right + 1, top + bottom + 1).
    Size getAwareRange() const { return m_awareRange.size(); }
    bool isAwareOfPosition(const Position& position) const;
    // Takes unaware creatures off the map (they stay known) and releases the
    // tiles outside the removal range.
    void removeUnawareThings();

    // Known creatures (mapcreatures.cpp), by id. Past the limit, adding one
    // forgets creatures that stand on no tile, oldest first (in the order
    // they became known; one found on its tile by an earlier search counts
    // as known since then), until the limit holds again or only creatures on
    // tiles, the local player and the one added are left; the first time in
    // a session it is logged as a warning. A server that names creatures
    // without end thus costs bounded memory; what it names later by a
    // forgotten id is unknown.
    static constexpr size_t DefaultKnownCreatureLimit = 10000;
    void addCreature(const CreaturePtr& creature);
    CreaturePtr getCreatureById(uint32_t id) const { return m_knownCreatures.find(id); }
    // The first in ascending id order whose name matches exactly.
    CreaturePtr getCreatureByName(const std::string& name) const;
    // Id 0 is ignored; the creature stays on its tile.
    void removeCreatureById(uint32_t id);
    const std::map<uint32_t, CreaturePtr>& getKnownCreatures() const { return m_knownCreatures.byId(); }
    size_t getKnownCreatureCount() const { return m_knownCreatures.size(); }
    // At least 1; applies from the next creature added.
    void setKnownCreatureLimit(size_t limit) { m_knownCreatureLimit = std::max<size_t>(limit, 1); }
    size_t getKnownCreatureLimit() const { return m_knownCreatureLimit; }

    // Spatial queries (mapqueries.cpp). Spectators come floor by floor, row by
    // row, cell by cell; with multiFloor the floors are the central position's
    // aware floors.
    std::vector<CreaturePtr> getSpectatorsInRangeEx(const Position& centre, bool multiFloor, int minXRange, int maxXRange,
                                                    int minYRange, int maxYRange) const;
    std::vector<CreaturePtr> getSpectators(const Position& centre, bool multiFloor) const;
    std::vector<CreaturePtr> getSpectatorsInRange(const Position& centre, bool multiFloor, int xRange, int yRange) const;
    // A local player's shield rule over the spectators of the aware range on its floor.
    void updateDisplayShield(const CreaturePtr& creature) const;
    // Rows of cells: "+"/"1" marked, "-"/"0" not, a direction letter marked
    // only for that direction; anything else separates rows. Logs and answers
    // nothing for a malformed pattern.
    std::vector<CreaturePtr> getSpectatorsByPattern(const Position& centre, const std::string& pattern,
                                                    Qln::Direction direction) const;
    bool isLookPossible(const Position& position) const;
    bool isCovered(Position position, int firstFloor) const;
    bool isCompletelyCovered(const Position& position, int firstFloor) const;
    bool isSightClear(const Position& from, const Position& to) const;
    // Same floor, and a clear sight in either direction.
    bool checkSightLine(const Position& from, const Position& to) const;
    // A position keeps its first item; the search ends when max items were counted.
    std::map<Position, ItemPtr> findItemsById(uint16_t clientId, uint32_t max) const;

    // Map files (mapfilevkbm.cpp, mapfileqlnm.cpp). Reading adds to what the
    // map holds; errors are logged and keep what was read before them.
    void loadVkbm(const std::string& fileName);
    // The same over an open stream, for a file of that name; throws on bad data.
    void readVkbm(const FileStreamPtr& stream, const std::string& fileName);
    void saveVkbm(const std::string& fileName);
    // True when the cache was read to its end mark.
    bool loadQlnm(const std::string& fileName);
    // The same over an open stream; throws on bad data.
    void readQlnm(const FileStreamPtr& stream);
    void saveQlnm(const std::string& fileName);

    // Path finding (pathfinding.cpp). An A* search over the held tiles that
    // reads minimap records where the map knows no tile; flags are PathFindFlags.
    std::tuple<std::vector<Qln::Direction>, Qln::PathFindResult> findPath(const Position& start, const Position& goal,
                                                                           int maxComplexity, int flags) const;
    // Copies start's floor here, searches on the asynchronous worker and calls
    // back on the processing thread. An older search still running goes on.
    void findPathAsync(const Position& start, const Position& goal, std::function<void(const PathFindResultPtr&)> callback);
    // The worker's search: reads only the snapshot and copied minimap records.
    static PathFindResultPtr newFindPath(const Position& start, const Position& goal, const PathSnapshotPtr& snapshot);
    // The floor copy of findPathAsync (pathsnapshot.cpp).
    PathSnapshotPtr makePathSnapshot(const Position& start, const Position& goal) const;
    // Path searches keep each block's squares: a tile whose path facts change says so.
    void forgetPathFacts(const Position& position);
    // Tile first, then the minimap record.
    int getMinimapColor(const Position& position) const;
    // The tile's answers wherever one is held, else the record's not-pathable bit.
    bool isPatchable(const Position& position) const;
    bool isWalkable(const Position& position, bool ignoreCreatures) const;
    // What the path searches and the queries above read of a square: the
    // tile's answers where the tiles read hold one, an aware square's lack of
    // one, else the minimap record (pathfinding.cpp).
    SquareFacts squareFacts(const Position& position, SquareTiles tiles) const;

    // Reachability (reachability.cpp): every position reachable within
    // maxDistance steps, by key "x,y,z": (cost, steps, direction, previous key).
    // Options are strings; see reachability.cpp.
    using ReachRecord = std::tuple<int, int, int, std::string>;
    std::map<std::string, ReachRecord> findEveryPath(const Position& start, int maxDistance,
                                                     const std::map<std::string, std::string>& options) const;

    // Zones, animations, attributes and the world light (mapsettings.cpp).
    void setShowZone(uint32_t zone, bool show);
    void setShowZones(bool show);
    void setZoneColor(uint32_t zone, const Color& color);
    Color getZoneColor(uint32_t zone) const;
    void setZoneOpacity(float opacity) { m_zoneOpacity = opacity; }
    float getZoneOpacity() const { return m_zoneOpacity; }
    bool showZones() const { return m_zoneFlags != 0; }
    bool showZone(uint32_t zone) const { return (m_zoneFlags & zone) == zone; }
    uint32_t getZoneFlags() const { return m_zoneFlags; }

    void setShowAnimations(bool show);
    bool isShowingAnimations() const { return (m_animationFlags & AnimationShow) != 0; }
    void setForceShowAnimations(bool) {}
    bool isForcingAnimations() const { return true; }

    void setDescription(const std::string& text) { m_attributes.set(MapAttrDescription, text); }
    // The description split at each line break; one empty text without one.
    std::vector<std::string> getDescriptions() const;
    void clearDescriptions();
    void setHouseFile(const std::string& name) { m_attributes.set(MapAttrHouseFile, name); }
    std::string getHouseFile() const { return m_attributes.get<std::string>(MapAttrHouseFile); }
    void setSpawnFile(const std::string& name) { m_attributes.set(MapAttrSpawnFile, name); }
    std::string getSpawnFile() const { return m_attributes.get<std::string>(MapAttrSpawnFile); }
    void setWidth(uint16_t width) { m_attributes.set(MapAttrWidth, width); }
    void setHeight(uint16_t height) { m_attributes.set(MapAttrHeight, height); }
    // (width, height), each 0 when absent.
    Size getSize() const;
    const MapAttributes& getAttributes() const { return m_attributes; }

    void setLight(const Light& light) { m_light = light; }
    const Light& getLight() const { return m_light; }

    // The map views of the map widgets, told about every change that moves
    // what they show (mapviews.cpp).
    void addMapView(const MapViewPtr& mapView) { m_mapViews.push_back(mapView); }
    // The first equal entry; the others keep their order.
    void removeMapView(const MapViewPtr& mapView);
    const std::vector<MapViewPtr>& getMapViews() const { return m_mapViews; }
    // Every view rebuilds its visible tiles before its next draw.
    void requestVisibleTilesCacheUpdate() override;
    // Re-applies each view's visible dimension (after the sprite size changed).
    void resetVisibleDimensions();
    // The sprites' mode; a change re-applies each view's visible dimension.
    void setSpritesHDMode(bool enabled);

    // Lit points: written by the light pass, tested by the map widget, each under the points' own lock.
    void setLitPoints(std::vector<Point> points) { m_litPoints.set(std::move(points)); }
    bool isNearLitPoint(const Point& point, float scale = 1.0f) const { return m_litPoints.isNear(point, scale); }
    std::vector<Point> getLitPoints() const { return m_litPoints.snapshot(); }

private:
    friend class MapStateAccess; // tests

    // A position's coordinates as the floors' index takes them: unsigned, so
    // that negative coordinates fail the same test as those past the index.
    struct IndexedSquare
    {
        explicit IndexedSquare(const Position& position)
            : x(static_cast<uint32_t>(position.x)), y(static_cast<uint32_t>(position.y)),
              z(static_cast<uint32_t>(static_cast<int32_t>(position.z)))
        {
        }
        // x, y below 65536 and z below 16 (z << 12 below 65536; a negative z
        // sets high bits). The index also covers x or y 65535, where no tile
        // is ever stored.
        bool indexed() const
        {
            static_assert(Floors == 16);
            return (x | y | z << 12) >> 16 == 0;
        }

        uint32_t x, y, z;
    };

    // The square's path facts packed as PathBlockFacts keeps them, from its block.
    uint32_t packedPathFacts(const Position& position) const;
    // findPath's squares: the held tiles, the minimap's records elsewhere (pathfinding.cpp).
    class HeldSquares;

    static constexpr uint8_t AnimationShow = 1;

    // What every lookup outside the stored tiles answers; never assigned through.
    static const TilePtr s_nullTile;

    // Merged into a text shown there before (false), or appended below it.
    bool addAnimatedText(const AnimatedTextPtr& text, const Position& position);
    // Past MaxAnimatedTexts the oldest text goes, and its removal event with it.
    void letOldestTextsGo();
    bool mergeStaticText(const StaticTextPtr& text, const Position& position);
    // Counts the effect in, letting the oldest one go past MaxLiveEffects.
    void holdEffect(const ThingPtr& effect);
    // The placed texts (mode 0) at the position; speech stays.
    void removePlacedTexts(const Position& position);
    // cleanTileKeepingSpare's tile held through the cleaning, whose events may change the map.
    void cleanHeldTile(const Position& position, TilePtr& spare);
    // No text and no minimap: cleaning a square without a tile does nothing,
    // as on most squares of a description.
    bool emptySquaresNeedNoCleaning() const;
    // The floors whose things the client keeps around the central position.
    int firstAwareFloor() const;
    int lastAwareFloor() const;
    void releaseTilesOutsideRange();
    // The minimap learns the square's tile now (null allowed).
    void updateMinimap(const Position& position);
    // The same with the square's tile already at hand.
    void updateMinimap(const Position& position, const TilePtr& tile);

    std::array<FloorBlocks, Floors> m_floors;
    std::array<std::vector<MissilePtr>, Floors> m_floorMissiles;
    // The effects put on the map, oldest first (some already gone by themselves).
    std::deque<ThingPtr> m_effectsByAge;
    std::vector<AnimatedTextPtr> m_animatedTexts;
    // The removal event of each of m_animatedTexts, at the same index.
    std::vector<ScheduledEventPtr> m_animatedTextRemovals;
    std::vector<StaticTextPtr> m_staticTexts;
    std::unordered_map<Position, std::string, PositionHash> m_waypoints;
    KnownCreatures m_knownCreatures;
    size_t m_knownCreatureLimit = DefaultKnownCreatureLimit;
    bool m_knownCreatureLimitWarned = false;
    uint8_t m_animationFlags = 0;
    uint32_t m_zoneFlags = 0;
    std::map<uint32_t, Color> m_zoneColors;
    float m_zoneOpacity = 0.0f;
    Light m_light;
    Position m_centralPosition;
    MapAttributes m_attributes;
    AwareRange m_awareRange;
    LitPoints m_litPoints;
    std::vector<MapViewPtr> m_mapViews;
};

extern Map g_map;
