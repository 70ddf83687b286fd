/*
 * Registers the g_things and g_sprites tables, which give scripts the loaders and lookups for
 * thing types and sprites. Both bind the program's global managers by address, so what a script
 * loads is what the game then uses. The rows bind members of those managers directly, except
 * setHDMode, which goes through the map.
 */
#include "luafunctions.h"

#include <client/map/map.h>
#include <client/things/healthbars.h>
#include <client/things/luathingcasts.h>
#include <client/things/spritemanager.h>
#include <client/things/thingtypemanager.h>

#include <framework/lua/luainterface.h>

void clientlua::registerThings()
{
    // Registering loads no data. Scripts call loadDat and the other loaders themselves, and can
    // ask isDatLoaded or isVkbLoaded before they rely on a lookup.
    luabinder::registerSingleton("g_things", &g_things)
        .method("loadDat", &ThingTypeManager::loadDat)
        .method("loadVkb", &ThingTypeManager::loadVkb)
        .method("loadXml", &ThingTypeManager::loadXml)
        .method("loadVkml", &ThingTypeManager::loadVkml)
        .method("isDatLoaded", &ThingTypeManager::isDatLoaded)
        .method("isVkbLoaded", &ThingTypeManager::isVkbLoaded)
        .method("getDatSignature", &ThingTypeManager::getDatSignature)
        .method("getContentRevision", &ThingTypeManager::getContentRevision)
        .method("getThingType", &ThingTypeManager::getThingType)
        .method("getItemType", &ThingTypeManager::getItemType)
        .method("getThingTypes", &ThingTypeManager::getThingTypes)
        .method("findItemTypeByClientId", &ThingTypeManager::findItemTypeByClientId)
        .method("findItemTypeByName", &ThingTypeManager::findItemTypeByName)
        .method("findItemTypesByName", &ThingTypeManager::findItemTypesByName)
        .method("findItemTypesByString", &ThingTypeManager::findItemTypesByString)
        .method("findItemTypeByCategory", &ThingTypeManager::findItemTypeByCategory)
        .method("findThingTypeByAttr", &ThingTypeManager::findThingTypeByAttr)
        .method("getMarketCategories", &ThingTypeManager::getMarketCategories);
}

void clientlua::registerSprites()
{
    // setHDMode calls g_map.setSpritesHDMode so that the map takes part in the switch; binding a
    // setter of the sprite manager here would bypass it. That is also why this file needs map.h.
    luabinder::registerSingleton("g_sprites", &g_sprites)
        .method("loadSpr", &SpriteManager::loadSpr)
        .method("unload", &SpriteManager::unload)
        .method("isLoaded", &SpriteManager::isLoaded)
        .method("getSprSignature", &SpriteManager::getSprSignature)
        .method("getSpritesCount", &SpriteManager::getSpritesCount)
        .function("setHDMode", [](bool enabled) { g_map.setSpritesHDMode(enabled); })
        .method("getOffsetFactor", &SpriteManager::getOffsetFactor);
}
