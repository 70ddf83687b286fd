/*
 * Builds the g_map table, through which scripts query and change the one map: its tiles, things,
 * creatures, zones, files and paths. Most rows bind a Map member directly. Two go through free
 * functions instead: setCentralPosition to centreView, and findEveryPath to the local function of
 * that name. The latter wraps the search result in a type of its own, and the push overload for
 * that type turns it into script tables, so the wrapper, the overload and the function have to
 * change together.
 */
#include "luafunctions.h"

#include <client/things/luatuplelist.h>
#include <client/map/map.h>
#include <client/map/minimapmanager.h>
#include <client/protocol/viewcentre.h>
#include <client/things/luathingcasts.h>

#include <framework/lua/luainterface.h>

namespace {

// The rows of findEveryPath reach scripts as arrays {cost, steps, direction,
// previous}; the wrapper keeps the result alive while it is pushed.
struct ReachRows
{
    // Held by value, so the struct owns the records and they stay valid until the push has
    // finished.
    std::map<std::string, Map::ReachRecord> rows;
};

// Chosen by argument type when a bound function returns ReachRows. It sits in the same namespace
// as the struct so that argument-dependent lookup finds it from the binder's templates, which are
// defined before it.
int push_luavalue(const ReachRows& result)
{
    // The LuaTupleMap is a temporary built around the rows for this one push. Its template
    // arguments list the key type and then the column types in order, and must follow the record's
    // layout. A record with cost 120, 3 steps, direction 1 and previous "a" is pushed as {120, 3,
    // 1, "a"} under its own key.
    return push_luavalue(LuaTupleMap<std::string, int, int, int, std::string>{result.rows});
}

// Leaves the search to the map and only changes the return type, which is what selects the push
// overload above.
ReachRows findEveryPath(const Position& start, int maxDistance, const std::map<std::string, std::string>& options)
{
    return {g_map.findEveryPath(start, maxDistance, options)};
}

} // namespace

void clientlua::registerMap()
{
    // The cast in the setCentralPosition row picks the centreView overload that takes just a
    // position, since the binder can't deduce a type from an overloaded name. In the findEveryPath
    // row the unqualified name means the local function; binding &Map::findEveryPath there would
    // skip the wrapper and its push overload.
    luabinder::registerSingleton("g_map", &g_map)
        .method("isLookPossible", &Map::isLookPossible)
        .method("isCovered", &Map::isCovered)
        .method("isCompletelyCovered", &Map::isCompletelyCovered)
        .method("addThing", &Map::addThing)
        .method("getThing", &Map::getThing)
        .method("removeThingByPos", &Map::removeThingByPos)
        .method("removeThing", &Map::removeThing)
        .method("colorizeThing", &Map::colorizeThing)
        .method("removeThingColor", &Map::removeThingColor)
        .method("clean", &Map::clean)
        .method("cleanTile", &Map::cleanTile)
        .method("cleanTexts", &Map::cleanTexts)
        .method("getTile", &Map::getTile)
        .method("getOrCreateTile", &Map::getOrCreateTile)
        .method("getTiles", &Map::getTiles)
        .function("setCentralPosition", static_cast<void (*)(const Position&)>(&centreView))
        .method("getCentralPosition", &Map::getCentralPosition)
        .method("getCreatureById", &Map::getCreatureById)
        .method("getCreatureByName", &Map::getCreatureByName)
        .method("removeCreatureById", &Map::removeCreatureById)
        .method("getKnownCreatureCount", &Map::getKnownCreatureCount)
        .method("setKnownCreatureLimit", &Map::setKnownCreatureLimit)
        .method("getKnownCreatureLimit", &Map::getKnownCreatureLimit)
        .method("getSpectators", &Map::getSpectators)
        .method("getSpectatorsInRange", &Map::getSpectatorsInRange)
        .method("getSpectatorsInRangeEx", &Map::getSpectatorsInRangeEx)
        .method("getSpectatorsByPattern", &Map::getSpectatorsByPattern)
        .method("findPath", &Map::findPath)
        .method("loadVkbm", &Map::loadVkbm)
        .method("saveVkbm", &Map::saveVkbm)
        .method("loadQlnm", &Map::loadQlnm)
        .method("saveQlnm", &Map::saveQlnm)
        .method("getHouseFile", &Map::getHouseFile)
        .method("setHouseFile", &Map::setHouseFile)
        .method("getSpawnFile", &Map::getSpawnFile)
        .method("setSpawnFile", &Map::setSpawnFile)
        .method("createTile", &Map::createTile)
        .method("setWidth", &Map::setWidth)
        .method("setHeight", &Map::setHeight)
        .method("getSize", &Map::getSize)
        .method("setDescription", &Map::setDescription)
        .method("getDescriptions", &Map::getDescriptions)
        .method("clearDescriptions", &Map::clearDescriptions)
        .method("setShowZone", &Map::setShowZone)
        .method("setShowZones", &Map::setShowZones)
        .method("setZoneColor", &Map::setZoneColor)
        .method("setZoneOpacity", &Map::setZoneOpacity)
        .method("getZoneOpacity", &Map::getZoneOpacity)
        .method("getZoneColor", &Map::getZoneColor)
        .method("showZones", &Map::showZones)
        .method("showZone", &Map::showZone)
        .method("setForceShowAnimations", &Map::setForceShowAnimations)
        .method("isForcingAnimations", &Map::isForcingAnimations)
        .method("isShowingAnimations", &Map::isShowingAnimations)
        .method("setShowAnimations", &Map::setShowAnimations)
        .method("findItemsById", &Map::findItemsById)
        .method("getAwareRange", &Map::getAwareRange)
        .function("findEveryPath", &findEveryPath)
        .method("getMinimapColor", &Map::getMinimapColor)
        .method("isPatchable", &Map::isPatchable)
        .method("isWalkable", &Map::isWalkable)
        .method("checkSightLine", &Map::checkSightLine)
        .method("isSightClear", &Map::isSightClear);
}
