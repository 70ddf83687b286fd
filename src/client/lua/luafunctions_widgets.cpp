#include "luafunctions.h"

#include <client/ui/uicreature.h>
#include <client/ui/uigraph.h>
#include <client/ui/uiitem.h>
#include <client/ui/uimapanchorlayout.h>
#include <client/ui/uiminimap.h>
#include <client/ui/uiprogressrect.h>
#include <client/ui/uisprite.h>

#include <framework/lua/luainterface.h>

void clientlua::registerUIItem()
{
    luabinder::registerClass<UIItem, UIWidget>()
        .function("create", [] { return stdext::make_shared_object<UIItem>(); });
}

void clientlua::registerUISprite()
{
    luabinder::registerClass<UISprite, UIWidget>()
        .function("create", [] { return stdext::make_shared_object<UISprite>(); });
}

void clientlua::registerUICreature()
{
    luabinder::registerClass<UICreature, UIWidget>()
        .function("create", [] { return stdext::make_shared_object<UICreature>(); });
}

void clientlua::registerUIMinimap()
{
    luabinder::registerClass<UIMinimap, UIWidget>()
        .function("create", [] { return stdext::make_shared_object<UIMinimap>(); });
}

void clientlua::registerUIProgressRect()
{
    luabinder::registerClass<UIProgressRect, UIWidget>()
        .function("create", [] { return stdext::make_shared_object<UIProgressRect>(); });
}

void clientlua::registerUIGraph()
{
    luabinder::registerClass<UIGraph, UIWidget>()
        .function("create", [] { return stdext::make_shared_object<UIGraph>(); });
}

void clientlua::registerUIMapAnchorLayout()
{
    luabinder::registerClass<UIMapAnchorLayout, UIAnchorLayout>();
}
