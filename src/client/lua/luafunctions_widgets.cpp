/*
 * Binds the client's own widget classes to Lua, one function per class. A binding names the class
 * and its base, adds a create function that needs no existing object, then ties script names to
 * member functions. The quoted names are what scripts call, so a C++ member can be renamed freely
 * as long as its string stays. Binding a member that gains an overload needs a cast to pick one,
 * because its plain address becomes ambiguous.
 */
#include "luafunctions.h"

#include <client/ui/uicreature.h>
#include <client/ui/uigraph.h>
#include <client/ui/uiitem.h>
#include <client/ui/uimapanchorlayout.h>
#include <client/ui/uiminimap.h>
#include <client/ui/uiprogressrect.h>
#include <client/ui/uisprite.h>

#include <client/things/luathingcasts.h>

#include <framework/lua/luainterface.h>

// The shader, the real fluid id and the show-count switch can be set but not read back through
// these bindings. In the other direction, getItemCountOrSubType has no setter of the same name:
// scripts use setItemCount or setItemSubType.
void clientlua::registerUIItem()
{
    luabinder::registerClass<UIItem, UIWidget>()
        .function("create", [] { return stdext::make_shared_object<UIItem>(); })
        .method("setItemId", &UIItem::setItemId)
        .method("setItemCount", &UIItem::setItemCount)
        .method("setItemSubType", &UIItem::setItemSubType)
        .method("setItemVisible", &UIItem::setItemVisible)
        .method("setItem", &UIItem::setItem)
        .method("setVirtual", &UIItem::setVirtual)
        .method("setShowCount", &UIItem::setShowCount)
        .method("setRealFluidId", &UIItem::setRealFluidId)
        .method("setItemShader", &UIItem::setItemShader)
        .method("clearItem", &UIItem::clearItem)
        .method("getItemId", &UIItem::getItemId)
        .method("getItemCount", &UIItem::getItemCount)
        .method("getItemSubType", &UIItem::getItemSubType)
        .method("getItemCountOrSubType", &UIItem::getItemCountOrSubType)
        .method("getItem", &UIItem::getItem)
        .method("isVirtual", &UIItem::isVirtual)
        .method("isItemVisible", &UIItem::isItemVisible);
}

// The colour is write-only for scripts, while the sprite id can be set, read and cleared.
void clientlua::registerUISprite()
{
    luabinder::registerClass<UISprite, UIWidget>()
        .function("create", [] { return stdext::make_shared_object<UISprite>(); })
        .method("setSpriteId", &UISprite::setSpriteId)
        .method("clearSprite", &UISprite::clearSprite)
        .method("getSpriteId", &UISprite::getSpriteId)
        .method("setSpriteColor", &UISprite::setSpriteColor)
        .method("hasSprite", &UISprite::hasSprite);
}

// The animate switch is read back as isAnimating and the fixed size as isFixedCreatureSize, not
// with a get prefix. Auto rotation, centring and old scaling have setters only.
void clientlua::registerUICreature()
{
    luabinder::registerClass<UICreature, UIWidget>()
        .function("create", [] { return stdext::make_shared_object<UICreature>(); })
        .method("setCreature", &UICreature::setCreature)
        .method("setOutfit", &UICreature::setOutfit)
        .method("setFixedCreatureSize", &UICreature::setFixedCreatureSize)
        .method("getCreature", &UICreature::getCreature)
        .method("getOutfit", &UICreature::getOutfit)
        .method("isFixedCreatureSize", &UICreature::isFixedCreatureSize)
        .method("setAutoRotating", &UICreature::setAutoRotating)
        .method("setDirection", &UICreature::setDirection)
        .method("getDirection", &UICreature::getDirection)
        .method("setScale", &UICreature::setScale)
        .method("getScale", &UICreature::getScale)
        .method("setAnimate", &UICreature::setAnimate)
        .method("isAnimating", &UICreature::isAnimating)
        .method("setCenter", &UICreature::setCenter)
        .method("setOldScaling", &UICreature::setOldScaling);
}

// Scripts depend on the exact strings, so setMixZoom and getMinZoom must both stay spelled as they
// are for existing callers. The scale can only be read here, whereas zoom, camera position and
// shader can be both set and read.
void clientlua::registerUIMinimap()
{
    luabinder::registerClass<UIMinimap, UIWidget>()
        .function("create", [] { return stdext::make_shared_object<UIMinimap>(); })
        .method("zoomIn", &UIMinimap::zoomIn)
        .method("zoomOut", &UIMinimap::zoomOut)
        .method("toggleType", &UIMinimap::toggleType)
        .method("setZoom", &UIMinimap::setZoom)
        .method("setMixZoom", &UIMinimap::setMixZoom)
        .method("setMaxZoom", &UIMinimap::setMaxZoom)
        .method("setCameraPosition", &UIMinimap::setCameraPosition)
        .method("floorUp", &UIMinimap::floorUp)
        .method("floorDown", &UIMinimap::floorDown)
        .method("getTilePosition", &UIMinimap::getTilePosition)
        .method("getTileRect", &UIMinimap::getTileRect)
        .method("getCameraPosition", &UIMinimap::getCameraPosition)
        .method("getMinZoom", &UIMinimap::getMinZoom)
        .method("getMaxZoom", &UIMinimap::getMaxZoom)
        .method("getZoom", &UIMinimap::getZoom)
        .method("getScale", &UIMinimap::getScale)
        .method("setShader", &UIMinimap::setShader)
        .method("getShader", &UIMinimap::getShader)
        .method("anchorPosition", &UIMinimap::anchorPosition)
        .method("fillPosition", &UIMinimap::fillPosition)
        .method("centerInPosition", &UIMinimap::centerInPosition);
}

// Only the percentage is bound on top of what UIWidget offers.
void clientlua::registerUIProgressRect()
{
    luabinder::registerClass<UIProgressRect, UIWidget>()
        .function("create", [] { return stdext::make_shared_object<UIProgressRect>(); })
        .method("setPercent", &UIProgressRect::setPercent)
        .method("getPercent", &UIProgressRect::getPercent);
}

// Scripts can feed and clear the graph and set how it looks, but nothing bound here lets them read
// values back.
void clientlua::registerUIGraph()
{
    luabinder::registerClass<UIGraph, UIWidget>()
        .function("create", [] { return stdext::make_shared_object<UIGraph>(); })
        .method("addValue", &UIGraph::addValue)
        .method("clear", &UIGraph::clear)
        .method("setLineWidth", &UIGraph::setLineWidth)
        .method("setCapacity", &UIGraph::setCapacity)
        .method("setTitle", &UIGraph::setTitle)
        .method("setShowLabels", &UIGraph::setShowLabels);
}

// The base is UIAnchorLayout, not UIWidget, as this is a layout and not a widget. Without a create
// function, scripts get no way to make one from this binding.
void clientlua::registerUIMapAnchorLayout()
{
    luabinder::registerClass<UIMapAnchorLayout, UIAnchorLayout>();
}
