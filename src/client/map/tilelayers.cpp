// The drawing half of Tile: the four layers the map view interleaves across
// a floor, and the texts of the foreground pass.
#include "lightview.h"
#include "map.h"
#include "tile.h"

#include <client/things/effect.h>
#include <client/things/featureset.h>
#include <client/things/item.h>
#include <client/things/spritemanager.h>
#include <client/things/stackthing.h>

#include <framework/core/adaptiverenderer.h>
#include <framework/core/clock.h>
#include <framework/graphics/drawqueue.h>
#include <framework/stdext/format.h>

#include <algorithm>
#include <array>

namespace {

constexpr int MaxDrawElevation = 24;
// The centre of a tile that the light through a hole falls on; not scaled by the sprite size.
constexpr int TileLightOffset = 16;
constexpr int TextsHalfSize = 64;

// By adaptive render level: the stack creatures drawn per layer call, and the highest effect index drawn.
constexpr std::array<int, 5> CreatureCaps{20, 10, 7, 5, 3};
constexpr std::array<int, 5> EffectCaps{20, 10, 7, 4, 2};

size_t renderLevel() { return size_t(std::clamp(g_adaptiveRenderer.getLevel(), 0, 4)); }

// Elevation in 1/32 of a sprite as pixels, truncated.
float elevationPixels(uint8_t elevation, int spriteSize)
{
    return float(elevation) * float(spriteSize) * 0.03125f;
}

// Tests on a thing's type, looked up once per thing.
bool isGroundOrBorder(const ThingType& type) { return type.isGround() || type.isGroundBorder(); }

bool isStackBase(Thing& thing, const ThingType& type)
{
    return type.isOnTop() || type.isOnBottom() || type.isGroundBorder() || type.isGround() || stackthing::isCreature(thing);
}

// An item draws with its tile: a hanging one follows the hooks there.
void drawOn(const Tile& tile, Thing& thing, const Point& dest, LightView* lightView)
{
    if(thing.isItemObject())
        static_cast<Item&>(thing).draw(&tile, dest, true, lightView);
    else
        thing.draw(dest, true, lightView);
}

} // namespace

Point Tile::raised(const Point& dest) const
{
    // elevationPixels truncated, in integers: the same for any product below 2^24.
    const int e = int(m_drawElevation) * g_sprites.getSpriteSize() / 32;
    return Point(dest.x - e, dest.y - e);
}

void Tile::addElevation(const ThingType& type)
{
    const int elevation = m_drawElevation + type.getElevation();
    m_drawElevation = uint8_t(std::min(elevation, MaxDrawElevation));
}

Size Tile::getCorpseOverlap() const
{
    Size overlap(0, 0);
    for(const ThingPtr& thing : m_things) {
        if(!thing->isLyingCorpse() || thing->isHidden())
            continue;
        const ThingType* type = thing->getRawThingType();
        overlap = Size(std::max(overlap.width(), type->getWidth() - 1), std::max(overlap.height(), type->getHeight() - 1));
    }
    return overlap;
}

void Tile::drawGroundLayer(const Point& dest, LightView* lightView)
{
    m_drawCounter = 0;
    m_drawElevation = 0;
    if(isFilled()) {
        const int s = g_sprites.getSpriteSize();
        if(currentDrawQueue)
            currentDrawQueue->addFilledRect(Rect(dest, Point(dest.x + s - 1, dest.y + s - 1)), m_fill);
        return;
    }

    // With grounds drawn first, the walls wait for the bottom layer.
    const bool wallsHere = !g_features.has(feature::GroundsFirst);
    for(const ThingPtr& thing : m_things) {
        const ThingType& type = *stackthing::rawType(*thing);
        if(!isGroundOrBorder(type) && !(wallsHere && type.isOnBottom()))
            break;
        if(thing->isHidden())
            continue;
        drawOn(*this, *thing, raised(dest), lightView);
        addElevation(type);
    }
}

void Tile::drawBottomLayer(const Point& dest, LightView* lightView)
{
    if(isFilled())
        return;

    if(g_features.has(feature::GroundsFirst)) {
        bool wallMet = false;
        for(const ThingPtr& thing : m_things) {
            const ThingType& type = *stackthing::rawType(*thing);
            if(!isGroundOrBorder(type) && !type.isOnBottom())
                break;
            wallMet = wallMet || type.isOnBottom();
            if(!wallMet || thing->isHidden())
                continue;
            drawOn(*this, *thing, raised(dest), lightView);
            addElevation(type);
        }
    }

    // Common items from the top down: the lowest one ends on top.
    int corpseWidth = 0;
    int corpseHeight = 0;
    for(auto it = m_things.rbegin(); it != m_things.rend(); ++it) {
        const ThingPtr& thing = *it;
        const ThingType& type = *stackthing::rawType(*thing);
        if(isStackBase(*thing, type))
            break;
        if(thing->isHidden())
            continue;
        drawOn(*this, *thing, raised(dest), lightView);
        addElevation(type);
        if(type.isLyingCorpse()) {
            corpseWidth = std::max(corpseWidth, type.getWidth() - 1);
            corpseHeight = std::max(corpseHeight, type.getHeight() - 1);
        }
    }

    // A large corpse lies over the squares up and left: their creatures and tops go over it again.
    if((corpseWidth > 0 || corpseHeight > 0) && !g_features.has(feature::NoCorpseRedraw)) {
        const int s = g_sprites.getSpriteSize();
        for(int x = -corpseWidth; x <= 0; ++x) {
            for(int y = -corpseHeight; y <= 0; ++y) {
                if(x == 0 && y == 0)
                    continue;
                const TilePtr& tile = g_map.getTile(Position(m_position.x + x, m_position.y + y, m_position.z));
                if(!tile)
                    continue;
                const Point at(dest.x + x * s, dest.y + y * s);
                tile->drawCreatureLayer(at, lightView);
                tile->drawTopLayer(at, lightView);
            }
        }
    }

    if(lightView && hasFlag(TILESTATE_TRANSLUCENT_LIGHT)) {
        const Light& outdoor = g_map.getLight();
        lightView->addLightSource(Point(dest.x + TileLightOffset, dest.y + TileLightOffset), outdoor.color,
                                  outdoor.intensity, true);
    }
}

void Tile::drawCreatures(const Point& dest, LightView* lightView)
{
    const int s = g_sprites.getSpriteSize();
    const float lift = elevationPixels(m_drawElevation, s);
    // A walking creature is drawn by the tile under its drawn square, offset back to its own square.
    for(const CreaturePtr& creature : m_walkingCreatures) {
        if(creature->isHidden())
            continue;
        const Position from = creature->getPrewalkingPosition(false);
        const int x = int(float(from.x - m_position.x) * float(s) - lift + float(dest.x));
        const int y = int(float(from.y - m_position.y) * float(s) - lift + float(dest.y));
        creature->draw(Point(x, y), true, lightView);
    }

    if(m_otherThings == 0) // items alone
        return;
    const int cap = CreatureCaps[renderLevel()];
    int counted = 0;
    for(const ThingPtr& thing : m_things) {
        if(!stackthing::isCreature(*thing) || thing->isHidden())
            continue;
        if(counted == cap)
            break;
        ++counted;
        const Creature* creature = asCreature(thing);
        if(creature && creature->isWalking())
            continue;
        thing->draw(raised(dest), true, lightView);
    }
}

void Tile::drawTopLayer(const Point& dest, LightView* lightView)
{
    if(isFilled())
        return;
    if(m_drawCounter++ < m_redrawCount)
        return;

    if(mayDrawCreatures())
        drawCreatures(dest, lightView);

    if(!m_effects.empty()) {
        const int last = std::min(EffectCaps[renderLevel()], int(m_effects.size()) - 1);
        for(int i = last; i >= 0; --i) {
            const ThingPtr& thing = m_effects[size_t(i)];
            if(thing->isHidden())
                continue;
            if(auto* effect = dynamic_cast<Effect*>(thing.get()))
                effect->drawEffect(raised(dest), lightView);
        }
    }

    for(const ThingPtr& thing : m_things) {
        if(stackthing::rawType(*thing)->isOnTop() && !thing->isHidden())
            drawOn(*this, *thing, dest, lightView);
    }
}

void Tile::drawTexts(Point dest)
{
    const auto around = [](const Point& p) {
        return Rect(Point(p.x - TextsHalfSize, p.y - TextsHalfSize), Point(p.x + TextsHalfSize - 1, p.y + TextsHalfSize - 1));
    };
    const bool hasLabel = m_text && !m_text->getText().empty();
    const int64_t now = g_clock.millis();
    if(m_timerText && now < m_timerEnd) {
        if(hasLabel)
            dest.y -= 8;
        m_timerText->setText(stdext::format("%.01f", double(m_timerEnd - now) * 0.001));
        m_timerText->drawText(g_map.getAwareRangeValues(), dest, around(dest));
        dest.y += 16;
    }
    if(hasLabel)
        m_text->drawText(g_map.getAwareRangeValues(), dest, around(dest));
}
