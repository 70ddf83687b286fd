/*
 * Builds the g_game table through which scripts drive the one game session: login and logout,
 * walking, attack and follow state, protocol and client versions, feature switches and ping. The
 * table is a single chain on what registerSingleton returns, each row pairing a script name with a
 * member of Game or a small lambda. Rows made with method are called on the address passed at the
 * start, while the lambdas name the global g_game themselves, so both kinds act on the same state.
 * Nothing is cached here: a call from a script goes on to the game at that moment.
 */
#include "luafunctions.h"

#include <client/game/game.h>
#include <client/game/luatuplelist.h>
#include <client/map/tile.h>
#include <client/things/luathingcasts.h>
#include <client/things/outfit.h>

#include <framework/lua/luainterface.h>

#include <cstdint>
#include <string>

// The rows whose member takes another type than scripts pass (a plain int
// for a feature number, a flag or an unsigned count) forward to it; the VIP
// records reach scripts as arrays.
void clientlua::registerGame()
{
    // The lambda parameters fix what a script passes. setLoginConnectionType takes a flag and
    // forwards 1 for true and 0 for false, with the url unchanged. The feature rows take a
    // Qln::GameFeature and hand it on as it is. The pre-walking pair shows the count as uint32_t
    // and casts it on the way, so a value given to the setter must fit an int: 3 arrives as 3, but
    // anything above 2147483647 would arrive negative. The row names are plain strings that
    // scripts look up at run time, so the compiler won't notice when a rename breaks a script.
    luabinder::registerSingleton("g_game", &g_game)
        .method("loginWorld", &Game::loginWorld)
        .function("setLoginConnectionType", [](bool on, const std::string& url) { g_game.setLoginConnectionType(on ? 1 : 0, url); })
        .method("playRecord", &Game::playRecord)
        .method("cancelLogin", &Game::cancelLogin)
        .method("forceLogout", &Game::forceLogout)
        .method("safeLogout", &Game::safeLogout)
        .method("walk", &Game::walk)
        .method("autoWalk", &Game::autoWalk)
        .method("turn", &Game::turn)
        .method("stop", &Game::stop)
        .method("cancelAttack", &Game::cancelAttack)
        .method("follow", &Game::follow)
        .method("getChaseMode", &Game::getChaseMode)
        .method("getFightMode", &Game::getFightMode)
        .method("getPVPMode", &Game::getPVPMode)
        .method("getUnjustifiedPoints", &Game::getUnjustifiedPoints)
        .method("getOpenPvpSituations", &Game::getOpenPvpSituations)
        .method("isSafeFight", &Game::isSafeFight)
        .method("ping", &Game::ping)
        .method("setPingDelay", &Game::setPingDelay)
        .method("canPerformGameAction", &Game::canPerformGameAction)
        .method("canReportBugs", &Game::canReportBugs)
        .method("isOnline", &Game::isOnline)
        .method("isLogging", &Game::isLogging)
        .method("isDead", &Game::isDead)
        .method("isAttacking", &Game::isAttacking)
        .method("isFollowing", &Game::isFollowing)
        .method("isConnectionOk", &Game::isConnectionOk)
        .method("getPing", &Game::getPing)
        .method("getContainer", &Game::getContainer)
        .method("getContainers", &Game::getContainers)
        .function("getVips", [] { return luaEventValue(g_game.getVips()); })
        .method("getAttackingCreature", &Game::getAttackingCreature)
        .method("getFollowingCreature", &Game::getFollowingCreature)
        .method("getServerBeat", &Game::getServerBeat)
        .method("getLocalPlayer", &Game::getLocalPlayer)
        .method("getProtocolGame", &Game::getProtocolGame)
        .method("getProtocolVersion", &Game::getProtocolVersion)
        .method("setProtocolVersion", &Game::setProtocolVersion)
        .method("getCustomProtocolVersion", &Game::getCustomProtocolVersion)
        .method("setCustomProtocolVersion", &Game::setCustomProtocolVersion)
        .method("getClientVersion", &Game::getClientVersion)
        .method("setClientVersion", &Game::setClientVersion)
        .method("setCustomOs", &Game::setCustomOs)
        .method("getOs", &Game::getOs)
        .method("getCharacterName", &Game::getCharacterName)
        .method("getWorldName", &Game::getWorldName)
        .method("getGMActions", &Game::getGMActions)
        .function("getFeature", [](Qln::GameFeature feature) { return g_game.getFeature(feature); })
        .function("setFeature", [](Qln::GameFeature feature, bool on) { g_game.setFeature(feature, on); })
        .function("enableFeature", [](Qln::GameFeature feature) { g_game.enableFeature(feature); })
        .function("disableFeature", [](Qln::GameFeature feature) { g_game.disableFeature(feature); })
        .method("resetFeatures", &Game::resetFeatures)
        .method("isGM", &Game::isGM)
        .method("getLastWalkDir", &Game::getLastWalkDir)
        .method("setVeldaCoins", &Game::setVeldaCoins)
        .method("getVeldaCoins", &Game::getVeldaCoins)
        .method("getTransferableVeldaCoins", &Game::getTransferableVeldaCoins)
        .method("getCamPlayer", &Game::getCamPlayer)
        .function("getMaxPreWalkingSteps", [] { return static_cast<uint32_t>(g_game.getMaxPreWalkingSteps()); })
        .function("setMaxPreWalkingSteps", [](uint32_t steps) { g_game.setMaxPreWalkingSteps(static_cast<int>(steps)); })
        .method("ignoreServerDirection", &Game::ignoreServerDirection)
        .method("showRealDirection", &Game::showRealDirection)
        .method("enableTileThingLuaCallback", &Game::enableTileThingLuaCallback)
        .method("isTileThingLuaCallbackEnabled", &Game::isTileThingLuaCallbackEnabled)
        .method("getRecivedPacketsCount", &Game::getRecivedPacketsCount)
        .method("getRecivedPacketsSize", &Game::getRecivedPacketsSize);
}
