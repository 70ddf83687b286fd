#include "luafunctions.h"

#include <client/things/animatedtext.h>
#include <client/things/effect.h>
#include <client/things/item.h>
#include <client/things/itemtype.h>
#include <client/things/missile.h>
#include <client/things/statictext.h>

#include <framework/lua/luainterface.h>

void clientlua::registerThing()
{
    luabinder::registerClass<Thing>();
}

void clientlua::registerItemType()
{
    luabinder::registerClass<ItemType>();
}

void clientlua::registerItem()
{
    luabinder::registerClass<Item, Thing>()
        .function("create", &Item::create)
        .function("createVkb", &Item::createVkb);
}

void clientlua::registerEffect()
{
    luabinder::registerClass<Effect, Thing>()
        .function("create", [] { return stdext::make_shared_object<Effect>(); });
}

void clientlua::registerMissile()
{
    luabinder::registerClass<Missile, Thing>()
        .function("create", [] { return stdext::make_shared_object<Missile>(); });
}

void clientlua::registerStaticText()
{
    luabinder::registerClass<StaticText, Thing>()
        .function("create", [] { return stdext::make_shared_object<StaticText>(); });
}

void clientlua::registerAnimatedText()
{
    luabinder::registerClass<AnimatedText, Thing>();
}
