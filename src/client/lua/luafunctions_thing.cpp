/*
 * Registers Thing, the item, effect, missile and text classes derived from it, and ItemType, which
 * stands alone. A row binds either a member of the class or a free function; one that acts on an
 * object takes that object as its first parameter. Such functions serve work that reaches beyond
 * the object itself: its place on the map, the container it lies in, or changes that involve timed
 * removal. They pass the object through checked first, so a nil object raises an error before
 * anything is looked up or changed. Thing is registered ahead of the classes that name it as base.
 */
#include "luafunctions.h"

#include <client/things/luathingcasts.h>

#include <client/game/game.h>
#include <client/map/thingplace.h>
#include <client/map/tile.h>
#include <client/map/timedremovals.h>
#include <client/things/animatedtext.h>
#include <client/things/container.h>
#include <client/things/effect.h>
#include <client/things/item.h>
#include <client/things/itemtype.h>
#include <client/things/missile.h>
#include <client/things/statictext.h>

#include <framework/lua/luainterface.h>

// The queries name their member as a template argument: they are called as
// directly as a hand-written C function.
void clientlua::registerThing()
{
    // getStackPos and getTile ask thingplace, and getParentContainer asks g_game, so these answers
    // come from outside the object. The first two dereference the pointer, and checked has to wrap
    // it because a nil object would otherwise be dereferenced. In the form method<&Thing::isItem>
    // the member is part of the type and the call can be resolved at compile time, while
    // method("setId", &Thing::setId) hands over a pointer value. Either form needs a name that
    // stands for one member, so overloading one of these in Thing would call for a cast here.
    luabinder::registerClass<Thing>()
        .method("setId", &Thing::setId)
        .method("setPosition", &Thing::setPosition)
        .method("getId", &Thing::getId)
        .method("getPosition", &Thing::getPosition)
        .method("getStackPriority", &Thing::getStackPriority)
        .function("getStackPos", [](const ThingPtr& thing) { return thingplace::stackPosOf(*checked(thing)); })
        .method("getAnimationPhases", &Thing::getAnimationPhases)
        .function("getTile", [](const ThingPtr& thing) { return thingplace::tileOf(*checked(thing)); })
        .method("setMarked", &Thing::setMarked)
        .method<&Thing::isItem>("isItem")
        .method<&Thing::isMonster>("isMonster")
        .method<&Thing::isNpc>("isNpc")
        .method<&Thing::isCreature>("isCreature")
        .method<&Thing::isEffect>("isEffect")
        .method<&Thing::isMissile>("isMissile")
        .method<&Thing::isPlayer>("isPlayer")
        .method<&Thing::isLocalPlayer>("isLocalPlayer")
        .method<&Thing::isAnimatedText>("isAnimatedText")
        .method<&Thing::isStaticText>("isStaticText")
        .method<&Thing::isGround>("isGround")
        .method<&Thing::isGroundBorder>("isGroundBorder")
        .method<&Thing::isOnBottom>("isOnBottom")
        .method<&Thing::isOnTop>("isOnTop")
        .method<&Thing::isContainer>("isContainer")
        .method<&Thing::isForceUse>("isForceUse")
        .method<&Thing::isMultiUse>("isMultiUse")
        .method<&Thing::isRotateable>("isRotateable")
        .method<&Thing::isNotMoveable>("isNotMoveable")
        .method<&Thing::isPickupable>("isPickupable")
        .method<&Thing::isIgnoreLook>("isIgnoreLook")
        .method<&Thing::isStackable>("isStackable")
        .method<&Thing::isHookSouth>("isHookSouth")
        .method<&Thing::isTranslucent>("isTranslucent")
        .method<&Thing::isFullGround>("isFullGround")
        .method<&Thing::isMarketable>("isMarketable")
        .method("getMarketData", &Thing::getMarketData)
        .method<&Thing::isUsable>("isUsable")
        .method<&Thing::isWrapable>("isWrapable")
        .method<&Thing::isUnwrapable>("isUnwrapable")
        .method<&Thing::isTopEffect>("isTopEffect")
        .method<&Thing::isLyingCorpse>("isLyingCorpse")
        .function("getParentContainer", [](const ThingPtr& thing) { return g_game.getParentContainer(checked(thing)); })
        .method("hide", &Thing::hide)
        .method("show", &Thing::show)
        .method("setHidden", &Thing::setHidden)
        .method<&Thing::isHidden>("isHidden")
        .method("setShader", &Thing::setShader)
        .method("getShader", &Thing::getShader)
        .method("resetShader", &Thing::resetShader);
}

void clientlua::registerItemType()
{
    // ItemType names no base, so the Thing rows don't apply to it, and with no create row the
    // chain serves types that already exist.
    luabinder::registerClass<ItemType>()
        .method("getServerId", &ItemType::getServerId)
        .method("getClientId", &ItemType::getClientId)
        .method("isWritable", &ItemType::isWritable);
}

void clientlua::registerItem()
{
    // create and createVkb are bound with function because they make an item and so have no object
    // to be called on. The rows written method<Thing> bind members through the base:
    // &Thing::isStackable is a pointer to a member of Thing, not of Item, so the class is named to
    // match. isFluidContainer and getClothSlot are offered this way for items alone, as the Thing
    // chain doesn't list them. getId stands in both chains, here bound through Item.
    luabinder::registerClass<Item, Thing>()
        .function("create", &Item::create)
        .function("createVkb", &Item::createVkb)
        .method("clone", &Item::clone)
        .method("getContainerItems", &Item::getContainerItems)
        .method("getContainerItem", &Item::getContainerItem)
        .method("addContainerItem", &Item::addContainerItem)
        .method("addContainerItemIndexed", &Item::addContainerItemIndexed)
        .method("removeContainerItem", &Item::removeContainerItem)
        .method("clearContainerItems", &Item::clearContainerItems)
        .method("getContainerItem", &Item::getContainerItem)
        .method("setCount", &Item::setCount)
        .method("getCount", &Item::getCount)
        .method("getSubType", &Item::getSubType)
        .method("getCountOrSubType", &Item::getCountOrSubType)
        .method("getId", &Item::getId)
        .method("getServerId", &Item::getServerId)
        .method("getName", &Item::getName)
        .method("getDescription", &Item::getDescription)
        .method("getText", &Item::getText)
        .method("setDescription", &Item::setDescription)
        .method("setText", &Item::setText)
        .method("getUniqueId", &Item::getUniqueId)
        .method("getActionId", &Item::getActionId)
        .method("setUniqueId", &Item::setUniqueId)
        .method("setActionId", &Item::setActionId)
        .method("getTeleportDestination", &Item::getTeleportDestination)
        .method("setTeleportDestination", &Item::setTeleportDestination)
        .method<Thing>("isStackable", &Thing::isStackable)
        .method<Thing>("isMarketable", &Thing::isMarketable)
        .method<Thing>("isFluidContainer", &Thing::isFluidContainer)
        .method<Thing>("getMarketData", &Thing::getMarketData)
        .method<Thing>("getClothSlot", &Thing::getClothSlot)
        .method("getTooltip", &Item::getTooltip)
        .method("setTooltip", &Item::setTooltip)
        .method("getQuickLootFlags", &Item::getQuickLootFlags)
        .method("setQuickLootFlags", &Item::setQuickLootFlags)
        .method("setCustomAttribute", &Item::setCustomAttribute)
        .method("getCustomAttribute", &Item::getCustomAttribute)
        .method("getRarityId", &Item::getRarityId)
        .method("getUpgradeLevel", &Item::getUpgradeLevel)
        .method("setUpgradeLevel", &Item::setUpgradeLevel);
}

void clientlua::registerEffect()
{
    // setId is listed again although Thing has a row of that name, so that an effect's id is set
    // through Effect.
    luabinder::registerClass<Effect, Thing>()
        .function("create", [] { return stdext::make_shared_object<Effect>(); })
        .method("setId", &Effect::setId);
}

void clientlua::registerMissile()
{
    // setPath goes to timedremovals rather than to a member of Missile, so a change to how long
    // missiles stay belongs there and not in this row. The start comes first and the end second;
    // swapping them would send the missile the other way.
    luabinder::registerClass<Missile, Thing>()
        .function("create", [] { return stdext::make_shared_object<Missile>(); })
        .method("setId", &Missile::setId)
        .method("getId", &Missile::getId)
        .method("getSource", &Missile::getSource)
        .method("getDestination", &Missile::getDestination)
        .function("setPath", [](const MissilePtr& missile, const Position& from, const Position& to) { timedremovals::setMissilePath(checked(missile), from, to); });
}

void clientlua::registerStaticText()
{
    // addMessage and addColoredMessage end in the same timedremovals call, which takes a list of
    // strings. addMessage builds that list itself, with the message as the first of two entries,
    // while addColoredMessage passes the script's list on unchanged, so the script is responsible
    // for its layout. Both hand back the result of the call. setText, by contrast, is bound
    // straight to the object and doesn't pass through timedremovals in this row.
    luabinder::registerClass<StaticText, Thing>()
        .function("create", [] { return stdext::make_shared_object<StaticText>(); })
        .function("addMessage", [](const StaticTextPtr& text, const std::string& name, Qln::MessageMode mode, const std::string& message) { return timedremovals::addStaticTextMessage(checked(text), name, mode, {message, ""}); })
        .function("addColoredMessage", [](const StaticTextPtr& text, const std::string& name, Qln::MessageMode mode, const std::vector<std::string>& texts) { return timedremovals::addStaticTextMessage(checked(text), name, mode, texts); })
        .method("setText", &StaticText::setText)
        .method("setFont", &StaticText::setFont)
        .method("setColor", &StaticText::setColor)
        .method("getColor", &StaticText::getColor)
        .method("getText", &StaticText::getText);
}

void clientlua::registerAnimatedText()
{
    // The chain has neither a create row nor a setter: a script that gets hold of an animated text
    // can read it, but not make or alter one through these rows.
    luabinder::registerClass<AnimatedText, Thing>()
        .method("getText", &AnimatedText::getText)
        .method("getOffset", &AnimatedText::getOffset)
        .method("getColor", &AnimatedText::getColor);
}
