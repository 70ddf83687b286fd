#pragma once

#include "marketdata.h"
#include "position.h"
#include "thingtype.h"

#include <framework/lua/luaobject.h>
#include <framework/stdext/color.h>
#include <framework/stdext/point.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

class Container;
using ContainerPtr = stdext::shared_object_ptr<Container>;
class LightSink;
class WorldMap;
class WorldTile;

// The mark colour and the shader name of a thing. Most things keep the
// defaults, so these are made on the first write and a thing without them
// holds one empty pointer. Copies copy them.
class ThingLooks
{
public:
    struct Data
    {
        Color markedColor = Color::white;
        std::string shader;
    };

    ThingLooks() = default;
    ThingLooks(const ThingLooks& other) : m_data(copyOf(other)) {}
    ThingLooks& operator=(const ThingLooks& other)
    {
        if(this != &other)
            m_data = copyOf(other);
        return *this;
    }
    ThingLooks(ThingLooks&&) noexcept = default;
    ThingLooks& operator=(ThingLooks&&) noexcept = default;

    bool isSet() const { return m_data != nullptr; }
    const Color& markedColor() const { return m_data ? m_data->markedColor : Color::white; }
    const std::string& shader() const { return m_data ? m_data->shader : s_noShader; }
    Data& edit()
    {
        if(!m_data)
            m_data = std::make_unique<Data>();
        return *m_data;
    }

private:
    static std::unique_ptr<Data> copyOf(const ThingLooks& other)
    {
        return other.m_data ? std::make_unique<Data>(*other.m_data) : nullptr;
    }
    static inline const std::string s_noShader;

    std::unique_ptr<Data> m_data;
};

// Base of everything that stands on a tile or sits in the player's
// belongings: a position, a mark, a hidden flag and a shader name, plus the
// virtual operations through which tiles, drawing and scripts treat every
// kind of thing alike.
class Thing : public LuaObject
{
public:
    Thing() = default;
    ~Thing() override = default;

    virtual void draw(const Point& dest, bool animate, LightSink* lightView);
    virtual void setId(uint32_t id);
    virtual uint32_t getId() { return 0; }

    virtual bool isItem() { return false; }
    // Whether the thing is an Item object: fixed when it is made, so that
    // walks over many things can ask without a virtual call.
    bool isItemObject() const { return m_itemObject; }
    virtual bool isEffect() { return false; }
    virtual bool isMissile() { return false; }
    virtual bool isCreature() { return false; }
    virtual bool isNpc() { return false; }
    virtual bool isMonster() { return false; }
    virtual bool isPlayer() { return false; }
    virtual bool isLocalPlayer() { return false; }
    virtual bool isAnimatedText() { return false; }
    virtual bool isStaticText() { return false; }

    // Never null once the thing types are initialised: the null type stands in.
    virtual ThingTypePtr getThingType();
    virtual ThingType* getRawThingType();

    virtual Point getDisplacement() { return getRawThingType()->getDisplacement(); }
    virtual int getDisplacementX() { return getRawThingType()->getDisplacementX(); }
    virtual int getDisplacementY() { return getRawThingType()->getDisplacementY(); }
    virtual int getExactSize(int layer = 0, int xPattern = 0, int yPattern = 0, int zPattern = 0, int animationPhase = 0)
    {
        return getRawThingType()->getExactSize(layer, xPattern, yPattern, zPattern, animationPhase);
    }

    virtual void onPositionChange(const Position& newPos, const Position& oldPos);
    // The thing was put on the map.
    virtual void onAppear(WorldMap& /*map*/) {}
    virtual void onDisappear() {}

    // Stores the position and, when it changed, tells onPositionChange.
    void setPosition(const Position& position);
    Position getPosition() const { return m_position; }

    // 0 ground, 1 border (and old splashes), 2 bottom, 3 top, 4 creature, 5 the rest.
    int getStackPriority();

    // At a container position, the id of the container in y; else -1.
    int getParentContainerId() const;

    // The mark colour with a pulsing alpha (stored back into it); white when unmarked.
    Color getMarkedColor();
    // An empty text clears the mark; anything else marks and is read as a colour.
    void setMarked(const std::string& color);
    bool isMarked() const { return m_marked; }

    void hide() { m_hidden = true; }
    void show() { m_hidden = false; }
    void setHidden(bool hidden) { m_hidden = hidden; }
    bool isHidden() const { return m_hidden; }
    // Unmarked and shown, with exactly the mark colour a new thing has.
    bool hasPlainLook() const
    {
        return !m_marked && !m_hidden &&
               (!m_looks.isSet() || std::memcmp(&m_looks.markedColor(), &Color::white, sizeof(Color)) == 0);
    }
    // A mark colour or a shader was set at some time: else both are a new thing's.
    bool hasLooksSet() const { return m_looks.isSet(); }

    void setShader(const std::string& name)
    {
        if(!name.empty() || m_looks.isSet())
            m_looks.edit().shader = name;
    }
    const std::string& getShader() const { return m_looks.shader(); }
    void resetShader()
    {
        if(m_looks.isSet())
            m_looks.edit().shader.clear();
    }

    int getAnimationPhases() { return getRawThingType()->getAnimationPhases(); }
    MarketData getMarketData() { return getRawThingType()->getMarketData(); }

    bool isGround() { return getRawThingType()->isGround(); }
    bool isGroundBorder() { return getRawThingType()->isGroundBorder(); }
    bool isOnBottom() { return getRawThingType()->isOnBottom(); }
    bool isOnTop() { return getRawThingType()->isOnTop(); }
    bool isContainer() { return getRawThingType()->isContainer(); }
    bool isForceUse() { return getRawThingType()->isForceUse(); }
    bool isMultiUse() { return getRawThingType()->isMultiUse(); }
    bool isRotateable() { return getRawThingType()->isRotateable(); }
    bool isNotMoveable() { return getRawThingType()->isNotMoveable(); }
    bool isPickupable() { return getRawThingType()->isPickupable(); }
    bool isIgnoreLook() { return getRawThingType()->isIgnoreLook(); }
    bool isStackable() { return getRawThingType()->isStackable(); }
    bool isHookSouth() { return getRawThingType()->isHookSouth(); }
    bool isTranslucent() { return getRawThingType()->isTranslucent(); }
    bool isFullGround() { return getRawThingType()->isFullGround(); }
    bool isMarketable() { return getRawThingType()->isMarketable(); }
    bool isUsable() { return getRawThingType()->isUsable(); }
    bool isWrapable() { return getRawThingType()->isWrapable(); }
    bool isUnwrapable() { return getRawThingType()->isUnwrapable(); }
    bool isTopEffect() { return getRawThingType()->isTopEffect(); }
    bool isLyingCorpse() { return getRawThingType()->isLyingCorpse(); }
    bool isFluidContainer() { return getRawThingType()->isFluidContainer(); }
    // The type's cloth slot, 0 without one.
    int getClothSlot() { return getRawThingType()->getClothSlot(); }

protected:
    // Stores the position without telling onPositionChange.
    void setPositionSilently(const Position& position) { m_position = position; }
    // For Item's constructor alone.
    void markItemObject() { m_itemObject = true; }

private:
    Position m_position;
    bool m_marked = false;
    bool m_hidden = false;
    bool m_itemObject = false; // set by markItemObject alone
    ThingLooks m_looks;
};

using ThingPtr = stdext::shared_object_ptr<Thing>;
