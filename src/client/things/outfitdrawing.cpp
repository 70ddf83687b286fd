// Outfit::draw: the parts of a look queued in drawing order.
#include "drawqueueitemoutfit.h"
#include "featureset.h"
#include "outfit.h"
#include "outfitframe.h"
#include "spritemanager.h"
#include "thingtypemanager.h"

#include <framework/core/clock.h>
#include <framework/graphics/drawqueue.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace {

// A creature type of the id, or null when the id has none.
ThingType* creatureType(int32_t id)
{
    if(id <= 0 || id > 0xFFFF)
        return nullptr;
    ThingType* type = g_things.getRawThingType(uint16_t(id), ThingCategoryCreature).get();
    return type && !type->isNull() ? type : nullptr;
}

ThingType* lookType(const Outfit& outfit)
{
    const int32_t id = outfit.category == ThingCategoryCreature ? outfit.type : outfit.auxType;
    if(id < 0 || id > 0xFFFF)
        return nullptr;
    ThingType* type = g_things.getRawThingType(uint16_t(id), outfit.category).get();
    return type && !type->isNull() ? type : nullptr;
}

int patternColumn(const Outfit& outfit, Qln::Direction direction)
{
    if(outfit.category != ThingCategoryCreature)
        return 0;
    switch(direction) {
        case Qln::North:
        case Qln::East:
        case Qln::South:
        case Qln::West: return direction;
        case Qln::NorthEast:
        case Qln::SouthEast: return Qln::East;
        case Qln::SouthWest:
        case Qln::NorthWest: return Qln::West;
        default: return Qln::South; // a direction scripts made up
    }
}

// The phase of a clock-driven animation of n phases of 1000 / n ms each.
int timedPhase(int phases, int64_t now)
{
    const int n = std::max(phases, 1);
    const int t = std::max(1000 / n, 1);
    return int((now % (int64_t(t) * n)) / t);
}

int animatorPhases(const ThingType& type)
{
    const AnimatorPtr& animator = type.getAnimator();
    return animator ? animator->getAnimationPhases() : type.getAnimationPhases();
}

// The walk phase mapped onto a type with an idle animation: the idle phase
// while standing, the moving phases after the idle ones while walking.
int idlePhase(const AnimatorPtr& idle, int animationPhase)
{
    return animationPhase == 0 ? idle->getPhase() : animationPhase - 1 + idle->getAnimationPhases();
}

int scaled(int pixels32, int S) { return pixels32 * S / 32; }

// Where a part with direction offsets goes relative to the body's type, in 32-pixel units.
Point offsetDifference(const ThingType& look, const ThingType& part, int column)
{
    const Point lookOffset = look.getDirectionOffsets()[size_t(column)];
    const Point partOffset = part.getDirectionOffsets()[size_t(column)];
    return Point(lookOffset.x - partOffset.x + std::abs(part.getWidth() - look.getWidth()) * 32,
                 lookOffset.y - partOffset.y + std::abs(part.getHeight() - look.getHeight()) * 32);
}

bool hasDirectionOffsets(const ThingType& type) { return type.hasAttribute(ThingAttrDirectionOffsets); }

Point scaled(const Point& pixels32, int S) { return Point(scaled(pixels32.x, S), scaled(pixels32.y, S)); }

void drawPart(ThingType& type, const Point& dest, int layer, int column, int z, int phase)
{
    Color white = Color::white;
    type.draw(dest, layer, column, 0, z, phase, white);
}

// Where the parts sit against each other, in pixels of a 32-pixel tile unless noted.
namespace offsets {
// Bobbing wings lift the whole look by this much, and are drawn this much nearer the body.
constexpr int BobbingLift = 6;
constexpr Point BobbingWings{6, 6};
// Wings around a mounted body, by the body's direction column.
constexpr Point MountedWingsBehindSouth{7, 17};
constexpr Point MountedWingsBehindEast{18, 7};
constexpr Point MountedWingsFrontNorth{11, 9};
constexpr Point MountedWingsFrontWest{9, 11};
// Bobbing wings around a mounted body, on top of the above.
constexpr Point BobbingMountedWingsBehindEast{6, 2};
constexpr int BobbingMountedWingsBehindSouth = 6; // upwards
constexpr Point BobbingMountedWingsFrontScreen{4, 6}; // screen pixels, whatever the tile size
// A front aura of two layers around a mounted body, raised and moved left.
constexpr Point MountedAuraEast{12, 6};
constexpr Point MountedAuraSouth{1, 12};
constexpr Point MountedAuraOther{4, 6};
} // namespace offsets

// One look being queued: its parts, the phases they show and where they go.
class LookDrawing
{
public:
    LookDrawing(const Outfit& outfit, Qln::Direction direction, int animationPhase, bool animate, bool preview)
        : m_outfit(outfit), m_animationPhase(animationPhase), m_animate(animate), m_preview(preview),
          m_S(g_sprites.getSpriteSize()), m_now(g_clock.millis()), m_column(patternColumn(outfit, direction)),
          m_wings(creatureType(outfit.wings)), m_bobbing(g_features.has(feature::WingsBobbing) && m_wings)
    {
    }

    void draw(Point& dest, LightSink* lightView)
    {
        m_wingsPos = dest;
        if(m_bobbing)
            dest -= scaled(Point(offsets::BobbingLift, offsets::BobbingLift), m_S);
        m_body = lookType(m_outfit);
        if(!m_body)
            return;
        if(g_features.has(feature::OutfitCentredByWidth))
            dest.x += (m_S / 2) * (m_body->getWidth() - 1);
        m_bodyPhase = bodyPhase();
        if(m_animate && m_outfit.category == ThingCategoryCreature && m_bobbing)
            bob(dest);

        m_mount = creatureType(m_outfit.mount);
        m_depth = m_mount ? std::min(1, m_body->getNumPatternZ() - 1) : 0;
        m_aura = creatureType(m_outfit.aura);
        if(m_aura)
            placeAura(dest);

        if(m_aura && !(g_features.has(feature::AuraInFront) && !g_features.has(feature::AuraTwoLayers)))
            drawPart(*m_aura, m_auraPos, 0, m_column, auraDepth(), m_auraPhase);
        if(m_depth > 0)
            drawMount(dest);
        if(m_wings && (m_column == Qln::East || m_column == Qln::South))
            drawWings(dest, true);
        drawBody(dest, lightView);
        if(m_wings && (m_column == Qln::North || m_column == Qln::West))
            drawWings(dest, false);
        if(m_aura && (g_features.has(feature::AuraInFront) || g_features.has(feature::AuraTwoLayers)))
            drawFrontAura();
    }

private:
    int bodyPhase() const
    {
        const ThingType& type = *m_body;
        if(!m_animate)
            return m_animationPhase;
        if(m_outfit.category != ThingCategoryCreature) {
            int n = type.getAnimationPhases();
            const bool effect = m_outfit.category == ThingCategoryEffect;
            if(effect)
                n = std::max(1, n - 2);
            if(n <= 1)
                return m_animationPhase;
            const int phase = int((m_now % (int64_t(n) * 500)) / 500);
            return effect ? std::min(phase + 1, n) : phase;
        }
        const AnimatorPtr& idle = type.getIdleAnimator();
        if(idle && !m_preview)
            return idlePhase(idle, m_animationPhase);
        if(!type.isAnimateAlways() && !m_preview)
            return m_animationPhase;
        int n = std::max(animatorPhases(type), 1);
        // A preview counts at least two phases: a one-phase type would vanish every other step.
        if(m_preview && n < 4)
            n = 2;
        const int step = g_features.has(feature::FrameDurations) ? std::max(1000 / n, 1) : 333;
        int phase = int((m_now % (int64_t(step) * n)) / step);
        if(m_preview && idle)
            phase += idle->getAnimationPhases() - 1;
        if(phase >= type.getAnimationPhases())
            phase %= std::max(type.getAnimationPhases(), 1);
        return phase;
    }

    // Bobbing wings lift the body and themselves up and down over a second; a walking body holds still.
    void bob(Point& dest)
    {
        const int step = int((m_now % 1000) / 125);
        const int height = step <= 4 ? step : 8 - step;
        const Point lift = scaled(Point(height, height), m_S);
        dest -= lift;
        m_wingsPos -= lift;
        if(m_animationPhase != 0) {
            const AnimatorPtr& idle = m_body->getIdleAnimator();
            m_bodyPhase = idle ? idle->getPhase() : 0;
        }
    }

    void placeAura(const Point& dest)
    {
        ThingType& aura = *m_aura;
        m_auraPos = dest;
        if(m_animate) {
            if(aura.isAnimateAlways())
                m_auraPhase = timedPhase(animatorPhases(aura), m_now);
            else if(const AnimatorPtr& animator = aura.getAnimator())
                m_auraPhase = animator->getPhase();
            else
                m_auraPhase = int((m_now / 75) % std::max(aura.getAnimationPhases(), 1));
        }
        if(g_features.has(feature::AuraCentred)) {
            if(aura.getWidth() >= 2)
                m_auraPos.x += (aura.getWidth() - 1) * (m_S / 2);
            if(aura.getHeight() >= 2)
                m_auraPos.y += (aura.getHeight() - 1) * (m_S / 2);
        }
    }

    int auraDepth() const { return m_depth > 0 ? std::min(1, m_aura->getNumPatternZ() - 1) : 0; }

    // The mount under the body; the body then sits by both types' displacements.
    void drawMount(Point& dest)
    {
        ThingType& mount = *m_mount;
        const AnimatorPtr& idle = mount.getIdleAnimator();
        int phase = m_animationPhase;
        if(m_bobbing)
            phase = idle ? idle->getPhase() : 0;
        else if(idle && m_animate)
            phase = idlePhase(idle, m_animationPhase);
        else if(m_preview && m_animate)
            phase = timedPhase(animatorPhases(mount), m_now) + (mount.isAnimateAlways() ? 0 : 1);
        dest -= scaled(Point(mount.getDisplacementX(), mount.getDisplacementY()), m_S);
        Point mountPos = dest;
        if(hasDirectionOffsets(*m_body) && hasDirectionOffsets(mount))
            mountPos += scaled(offsetDifference(*m_body, mount, m_column), m_S);
        drawPart(mount, mountPos, 0, m_column, 0, phase);
        dest += scaled(Point(m_body->getDisplacementX(), m_body->getDisplacementY()), m_S);
    }

    // Wings behind the body face east or south, those in front north or west.
    void drawWings(const Point& dest, bool behind)
    {
        ThingType& wings = *m_wings;
        const bool mounted = m_depth > 0;
        Point pos = m_wingsPos;
        if(hasDirectionOffsets(*m_body) && hasDirectionOffsets(wings)) {
            Point offset = offsetDifference(*m_body, wings, m_column);
            if(mounted)
                offset -= mountedWingsOffset(behind);
            if(m_bobbing)
                offset -= offsets::BobbingWings;
            pos = dest + scaled(offset, m_S);
        }
        if(m_bobbing && mounted) {
            if(behind && m_column == Qln::East)
                pos -= scaled(offsets::BobbingMountedWingsBehindEast, m_S);
            else if(behind && m_column == Qln::South)
                pos.y -= scaled(offsets::BobbingMountedWingsBehindSouth, m_S);
            else if(!behind)
                pos += offsets::BobbingMountedWingsFrontScreen;
        }
        int phase = m_animationPhase;
        if(m_animate) {
            if(const AnimatorPtr& idle = wings.getIdleAnimator())
                phase = idlePhase(idle, m_animationPhase);
            else if(wings.isAnimateAlways())
                phase = timedPhase(animatorPhases(wings), m_now);
        }
        const int depth = mounted ? std::min(1, wings.getNumPatternZ() - 1) : 0;
        drawPart(wings, pos, 0, m_column, depth, phase);
    }

    Point mountedWingsOffset(bool behind) const
    {
        if(behind && m_column == Qln::South)
            return offsets::MountedWingsBehindSouth;
        if(behind && m_column == Qln::East)
            return offsets::MountedWingsBehindEast;
        if(!behind && m_column == Qln::North)
            return offsets::MountedWingsFrontNorth;
        if(!behind && m_column == Qln::West)
            return offsets::MountedWingsFrontWest;
        return Point();
    }

    // Whether the body's pattern row is drawn: row 0 always, row r while addon r is worn.
    bool wornRow(int row) const { return row == 0 || (m_outfit.addons & (1 << (row - 1))) != 0; }

    // The body's worn rows: plain sprites for a one-layer type without a
    // shader, else frames coloured from the template layer.
    void drawBody(const Point& dest, LightSink* lightView)
    {
        ThingType& type = *m_body;
        const int rows = type.getNumPatternY();
        const bool withShader = !m_outfit.shader.empty();
        const int templateLayer = type.getLayers() < 2 ? 0 : 1;
        if(templateLayer == 0 && !withShader) {
            for(int row = 0; row < rows; ++row) {
                if(!wornRow(row))
                    continue;
                Color color = Color::white;
                type.draw(dest, 0, m_column, row, m_depth, m_bodyPhase, color, lightView);
            }
            return;
        }
        ThingType::BuiltPhase built;
        if(rows <= 0 || !type.buildPhase(m_bodyPhase, built))
            return;
        // The rows share the phase and differ by one pattern row each.
        const uint32_t colors = packOutfitColors(m_outfit.head, m_outfit.body, m_outfit.legs, m_outfit.feet);
        const Point origin = type.frameOrigin(dest, m_S);
        const int rowStride = type.getNumPatternX();
        OutfitFrameIndex index = outfitFrameIndex(type, templateLayer, m_column, 0, m_depth);
        Color color = Color::white;
        type.applyOpacity(color);
        DrawQueue& queue = *currentDrawQueue;
        Point shaderCenter;
        for(int row = 0; row < rows; ++row, index.base += rowStride, index.layered += rowStride) {
            OutfitFrame frame;
            if(!wornRow(row) || !outfitFrame(built, index, origin, frame))
                continue;
            type.addLight(frame.dest, lightView);
            if(!withShader) {
                queue.emplace<DrawQueueItemOutfit>(frame.dest, *built.texture, frame.src, frame.offset, colors, color,
                                                   m_outfit.center);
                continue;
            }
            if(row == 0)
                shaderCenter = Point((frame.dest.left() + frame.dest.right()) / 2, (frame.dest.top() + frame.dest.bottom()) / 2);
            queue.emplace<DrawQueueItemOutfitWithShader>(frame.dest, *built.texture, frame.src, frame.offset, shaderCenter,
                                                         templateLayer == 0 ? 0u : colors, m_outfit.shader, Color::white,
                                                         m_outfit.center);
        }
    }

    // An aura in front of the body: its only layer, or the front one of two.
    void drawFrontAura()
    {
        if(!g_features.has(feature::AuraTwoLayers)) {
            drawPart(*m_aura, m_auraPos, 0, m_column, auraDepth(), m_auraPhase);
            return;
        }
        Point pos = m_auraPos;
        if(m_depth > 0) {
            if(m_column == Qln::East)
                pos -= scaled(offsets::MountedAuraEast, m_S);
            else if(m_column == Qln::South)
                pos -= scaled(offsets::MountedAuraSouth, m_S);
            else
                pos -= scaled(offsets::MountedAuraOther, m_S);
        }
        drawPart(*m_aura, pos, 1, m_column, 0, m_auraPhase);
    }

    const Outfit& m_outfit;
    const int m_animationPhase;
    const bool m_animate;
    const bool m_preview;
    const int m_S;
    const int64_t m_now;
    const int m_column;
    ThingType* const m_wings;
    const bool m_bobbing;
    ThingType* m_body = nullptr;
    ThingType* m_mount = nullptr;
    ThingType* m_aura = nullptr;
    int m_bodyPhase = 0;
    int m_depth = 0; // the pattern depth of a mounted look: 1 when the body has one
    int m_auraPhase = 0;
    Point m_wingsPos;
    Point m_auraPos;
};

} // namespace

void Outfit::draw(Point& dest, Qln::Direction direction, int animationPhase, bool animate, LightSink* lightView,
                  bool preview) const
{
    if(!currentDrawQueue)
        return;
    LookDrawing(*this, direction, animationPhase, animate, preview).draw(dest, lightView);
}
