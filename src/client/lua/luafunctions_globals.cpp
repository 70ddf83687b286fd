/*
 * Registers two singleton tables, one for the images and measures of health and mana bars and one
 * for the minimap, and three functions that scripts call without a table. The tables are built as
 * chains on luabinder, while the free functions are bound one by one through luaInterface. The
 * three steps share no state and don't depend on each other.
 */
#include "luafunctions.h"

#include <client/map/minimapmanager.h>
#include <client/things/healthbars.h>
#include <client/things/luathingcasts.h>
#include <client/things/position.h>

#include <framework/lua/luainterface.h>
#include <framework/stdext/color.h>

void clientlua::registerHealthBars()
{
    // The rows come in health and mana pairs with matching names, so a row added for one kind
    // needs its twin if scripts are to treat both alike.
    luabinder::registerSingleton("g_healthBars", &g_healthBars)
        .method("addHealthBackground", &HealthBars::addHealthBackground)
        .method("addManaBackground", &HealthBars::addManaBackground)
        .method("getHealthBarPath", &HealthBars::getHealthBarPath)
        .method("getManaBarPath", &HealthBars::getManaBarPath)
        .method("getHealthBarOffset", &HealthBars::getHealthBarOffset)
        .method("getManaBarOffset", &HealthBars::getManaBarOffset)
        .method("getHealthBarOffsetBar", &HealthBars::getHealthBarOffsetBar)
        .method("getManaBarOffsetBar", &HealthBars::getManaBarOffsetBar)
        .method("getHealthBarHeight", &HealthBars::getHealthBarHeight)
        .method("getManaBarHeight", &HealthBars::getManaBarHeight);
}

void clientlua::registerMinimapManager()
{
    // The address of the global manager is bound, not a copy, so scripts and the C++ side work on
    // the same minimap state.
    luabinder::registerSingleton("g_minimapManager", &g_minimapManager)
        .method("clean", &MinimapManager::clean)
        .method("loadVkmm", &MinimapManager::loadVkmm)
        .method("saveVkmm", &MinimapManager::saveVkmm)
        .method("saveMinimap", &MinimapManager::saveMinimap)
        .method("isHdMod", &MinimapManager::isHdMod)
        .method("setFullMinimapView", &MinimapManager::setFullMinimapView)
        .method("setNormalMinimapView", &MinimapManager::setNormalMinimapView)
        .method("isLoaded", &MinimapManager::isLoaded)
        .method("getLoadingProgressPercent", &MinimapManager::getLoadingProgressPercent);
}

void clientlua::registerGlobalFunctions()
{
    // These names land in the scripts' global space, so a script that defines a global of the same
    // name would replace the function for the other scripts too.
    luaInterface.bindGlobalFunction("getOutfitColor", &getOutfitColor);
    luaInterface.bindGlobalFunction("getAngleFromPos", &getAngleFromPos);
    luaInterface.bindGlobalFunction("getDirectionFromPos", &getDirectionFromPos);
}
