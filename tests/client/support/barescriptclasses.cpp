#include "scriptclasses.h"

#include <client/map/tile.h>
#include <client/protocol/protocolgame.h>
#include <client/things/animatedtext.h>
#include <client/things/container.h>
#include <client/things/effect.h>
#include <client/things/localplayer.h>
#include <client/things/missile.h>
#include <client/things/monster.h>
#include <client/things/npc.h>
#include <client/things/statictext.h>

#include <framework/lua/luabinder.h>
#include <framework/ui/uiwidget.h>

// The classes the parser hands to scripts, without their methods: scripts
// may set fields on them and pass them back.
void registerScriptClasses()
{
    static const bool registered = [] {
        luabinder::registerClass<ProtocolGame, Protocol>();
        luabinder::registerClass<Thing>();
        luabinder::registerClass<Creature, Thing>();
        luabinder::registerClass<Npc, Creature>();
        luabinder::registerClass<Monster, Creature>();
        luabinder::registerClass<Player, Creature>();
        luabinder::registerClass<LocalPlayer, Player>();
        luabinder::registerClass<Item, Thing>();
        luabinder::registerClass<Effect, Thing>();
        luabinder::registerClass<Missile, Thing>();
        luabinder::registerClass<StaticText, Thing>();
        luabinder::registerClass<AnimatedText, Thing>();
        luabinder::registerClass<Container>();
        luabinder::registerClass<Tile>();
        // A tile's widget, destroyed when the tile is cleaned.
        luabinder::registerClass<UIWidget>();
        return true;
    }();
    (void)registered;
}
