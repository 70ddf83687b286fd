/*
 * Flies a projectile sprite in a straight line between two tiles. setPath fixes the direction,
 * flight time and pixel distance and starts the clock; draw derives the offset from the time
 * elapsed, so no state changes between frames. The missile's map position stays at the source
 * throughout, and only the drawn offset moves.
 */
#include "missile.h"
#include "spritemanager.h"
#include "thingtypemanager.h"

#include <framework/core/clock.h>

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

struct Pattern
{
    int x;
    int y;
};

// Column (west, centre, east) and row (north, centre, south) of the sprite grid.
Pattern patternOf(Qln::Direction direction)
{
    switch(direction) {
        case Qln::North: return {1, 0};
        case Qln::East: return {2, 1};
        case Qln::South: return {1, 2};
        case Qln::West: return {0, 1};
        case Qln::NorthEast: return {2, 0};
        case Qln::SouthEast: return {2, 2};
        case Qln::SouthWest: return {0, 2};
        case Qln::NorthWest: return {0, 0};
        // A direction outside the eight uses the centre sprite.
        default: return {1, 1};
    }
}

} // namespace

Missile::Missile() : m_animationStart(g_clock.millis()) {}

void Missile::setId(uint32_t id)
{
    const uint16_t low = static_cast<uint16_t>(id);
    // Valid ids run from 1 to the count less one: with a count of 60, 59 is kept and 60 becomes 0,
    // which draw skips.
    m_id = low >= 1 && low < g_things.getThingTypeCount(ThingCategoryMissile) ? low : 0;
}

ThingTypePtr Missile::getThingType() { return g_things.getThingType(m_id, ThingCategoryMissile); }

ThingType* Missile::getRawThingType() { return g_things.getRawThingType(m_id, ThingCategoryMissile).get(); }

void Missile::setPath(const Position& fromPosition, const Position& toPosition)
{
    m_source = fromPosition;
    m_destination = toPosition;
    m_direction = getDirectionFromPos(fromPosition, toPosition);
    setPosition(fromPosition);

    // In double: script positions may lie any 32-bit distance apart.
    const double dx = static_cast<double>(int64_t(toPosition.x) - fromPosition.x);
    const double dy = static_cast<double>(int64_t(toPosition.y) - fromPosition.y);
    // Time grows with the square root of the distance, so longer flights are faster: 4 tiles take
    // 300 ms and 16 take 600.
    m_duration = static_cast<float>(150.0 * std::sqrt(std::sqrt(dx * dx + dy * dy)));
    const double spriteSize = g_sprites.getSpriteSize();
    const auto pixels = [spriteSize](double tiles) {
        // Clamped first, because converting a double outside the range of int is undefined.
        return static_cast<int>(std::clamp(tiles * spriteSize, double(INT_MIN), double(INT_MAX)));
    };
    m_delta = Point(pixels(dx), pixels(dy));

    // Flight time counts from here, not from construction.
    m_animationStart = g_clock.millis();
}

void Missile::draw(const Point& dest, bool animate, LightSink* lightView)
{
    if(m_id == 0 || !animate)
        return;
    const Pattern pattern = patternOf(m_direction);
    // A missile to its own position has no flight: it stays at its source.
    Point offset;
    // Also keeps the division below from dividing by zero.
    if(m_duration > 0) {
        // Halfway through a 300 ms flight the fraction is 0.5, so a delta of 96 pixels gives an
        // offset of 48.
        const float fraction = static_cast<float>(g_clock.millis() - m_animationStart) / m_duration;
        offset = Point(static_cast<int>(static_cast<float>(m_delta.x) * fraction),
                       static_cast<int>(static_cast<float>(m_delta.y) * fraction));
    }
    ThingType* type = getRawThingType();
    if(!getShader().empty()) {
        type->drawWithShader(dest + offset, pattern.x, pattern.y, 0, 0, getShader(), lightView);
    } else {
        Color color = Color::white;
        type->draw(dest + offset, 0, pattern.x, pattern.y, 0, 0, color, lightView);
    }
}
