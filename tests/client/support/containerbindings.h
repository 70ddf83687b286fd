#pragma once

// The Container, Thing and Item methods a test script reads, and
// "gameContainer(id)" for g_game's open container under an id; bound on top
// of the client's registration (binding a name again replaces it).

#include <client/game/game.h>
#include <client/things/container.h>
#include <client/things/luathingcasts.h>
#include <client/things/thing.h>

#include <framework/lua/luainterface.h>

inline void bindContainerTestFunctions()
{
    luaInterface.bindClassMemberFunction<Container>("getId", &Container::getId);
    luaInterface.bindClassMemberFunction<Container>("getName", &Container::getName);
    luaInterface.bindClassMemberFunction<Container>("isClosed", &Container::isClosed);
    luaInterface.bindClassMemberFunction<Container>("isUnlocked", &Container::isUnlocked);
    luaInterface.bindClassMemberFunction<Container>("hasPages", &Container::hasPages);
    luaInterface.bindClassMemberFunction<Container>("getSize", &Container::getSize);
    luaInterface.bindClassMemberFunction<Container>("getFirstIndex", &Container::getFirstIndex);
    luaInterface.bindClassMemberFunction<Container>("getItemsCount", &Container::getItemsCount);
    luaInterface.bindClassMemberFunction<Container>("getItems", &Container::getItems);
    luaInterface.bindClassMemberFunction<Thing>("getId", &Thing::getId);
    luaInterface.bindClassMemberFunction<Thing>("getPosition", &Thing::getPosition);
    luaInterface.bindClassMemberFunction<Item>("getCountOrSubType", &Item::getCountOrSubType);
    luaInterface.bindGlobalFunction("gameContainer", [](int id) { return g_game.getContainer(id); });
}
