#include "luafunctions.h"

#include <client/things/healthbars.h>
#include <client/things/spritemanager.h>
#include <client/things/thingtypemanager.h>

#include <framework/lua/luainterface.h>

void clientlua::registerThings()
{
    luabinder::registerSingleton("g_things", &g_things);
}

void clientlua::registerSprites()
{
    luabinder::registerSingleton("g_sprites", &g_sprites)
        .method("loadSpr", &SpriteManager::loadSpr)
        .method("unload", &SpriteManager::unload)
        .method("isLoaded", &SpriteManager::isLoaded)
        .method("getSprSignature", &SpriteManager::getSprSignature)
        .method("getSpritesCount", &SpriteManager::getSpritesCount)
        .method("setHDMode", &SpriteManager::setHDMode)
        .method("getOffsetFactor", &SpriteManager::getOffsetFactor);
}
