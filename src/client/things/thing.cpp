/*
 * Supplies the defaults of a thing: it draws nothing, ignores its id and reports the null type
 * unless a subclass overrides these virtuals. Stack order is worked out from getRawThingType, so
 * it follows such an override.
 */
#include "thing.h"
#include "sessionstate.h"
#include "thingtypemanager.h"

#include <framework/core/clock.h>

#include <cstdlib>

void Thing::draw(const Point&, bool, LightSink*) {}

void Thing::setId(uint32_t) {}

ThingTypePtr Thing::getThingType()
{
    return g_things.getNullThingType();
}

ThingType* Thing::getRawThingType()
{
    return g_things.getNullThingType().get();
}

void Thing::onPositionChange(const Position&, const Position&) {}

void Thing::setPosition(const Position& position)
{
    if(position == m_position)
        return;
    // Keeps the old value for the hook, which runs after the store, so getPosition already gives
    // the new one inside it.
    const Position oldPosition = m_position;
    m_position = position;
    onPositionChange(position, oldPosition);
}

int Thing::getStackPriority()
{
    ThingType* type = getRawThingType();
    if(g_session.clientVersion <= 800 && type->isSplash())
        return 1;
    if(type->isGround())
        return 0;
    if(type->isGroundBorder())
        return 1;
    if(type->isOnBottom())
        return 2;
    if(type->isOnTop())
        return 3;
    if(isCreature())
        return 4;
    return 5;
}

int Thing::getParentContainerId() const
{
    constexpr int32_t ContainerBit = 0x40;
    // With x at 65535, a y of 0x43 has the bit set and gives container 3.
    if(m_position.x == 65535 && (m_position.y & ContainerBit) != 0)
        return m_position.y & ~ContainerBit;
    return -1;
}

Color Thing::getMarkedColor()
{
    if(!m_marked)
        return Color::white;
    const int64_t m = g_clock.millis() % 1000;
    Color& color = m_looks.edit().markedColor;
    // Alpha falls from 0.6 at m = 0 to 0.1 at 500, then climbs back within the same second.
    color.a = static_cast<float>(std::llabs(m - 500)) * 0.001f + 0.1f;
    return color;
}

void Thing::setMarked(const std::string& color)
{
    if(color.empty()) {
        m_marked = false;
        return;
    }
    m_marked = true;
    stdext::text_reader<Color>::read(color, m_looks.edit().markedColor);
}
