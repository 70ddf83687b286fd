// Outfit::draw: the parts of a look queued in drawing order.
#include "drawqueueitemoutfit.h"
#include "outfit.h"
#include "outfitframe.h"
#include "sessionstate.h"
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

void drawPart(ThingType& type, const Point& dest, int layer, int column, int z, int phase)
{
    Color white = Color::white;
    type.draw(dest, layer, column, 0, z, phase, white);
}

} // namespace

void Outfit::draw(Point& dest, Qln::Direction direction, int animationPhase, bool animate, LightSink* lightView,
                  bool preview) const
{
    if(!currentDrawQueue)
        return;
    const int S = g_sprites.getSpriteSize();
    const int64_t now = g_clock.millis();
    const bool creatureLook = category == ThingCategoryCreature;
    const int x = patternColumn(*this, direction);

    ThingType* wingsType = creatureType(wings);
    const bool bobbing = g_session.hasFeature(feature::WingsBobbing) && wingsType;
    Point wingsPos = dest;
    if(bobbing) {
        const int lift = int(float(S) * 0.1875f);
        dest -= Point(lift, lift);
    }

    ThingType* type = lookType(*this);
    if(!type)
        return;
    if(g_session.hasFeature(feature::OutfitCentredByWidth))
        dest.x += (S / 2) * (type->getWidth() - 1);

    int p = animationPhase;
    if(animate) {
        if(creatureLook) {
            const AnimatorPtr& idle = type->getIdleAnimator();
            if(!idle || preview) {
                if(type->isAnimateAlways() || preview) {
                    int n = std::max(animatorPhases(*type), 1);
                    if(preview && n < 4)
                        n = 2;
                    const int t = g_session.hasFeature(feature::FrameDurations) ? std::max(1000 / n, 1) : 333;
                    p = int((now % (int64_t(t) * n)) / t);
                    if(preview && idle)
                        p += idle->getAnimationPhases() - 1;
                    // A preview counts at least two phases: a one-phase type would vanish every other step.
                    if(p >= type->getAnimationPhases())
                        p %= std::max(type->getAnimationPhases(), 1);
                }
            } else {
                p = idlePhase(idle, animationPhase);
            }
            if(bobbing) {
                const int b = int((now % 1000) / 125);
                const int bob = b <= 4 ? b : 8 - b;
                const int lift = int(float(S) * float(bob) / 32.0f);
                dest -= Point(lift, lift);
                wingsPos -= Point(lift, lift);
                if(animationPhase != 0)
                    p = idle ? idle->getPhase() : 0;
            }
        } else {
            int n = type->getAnimationPhases();
            const bool effect = category == ThingCategoryEffect;
            if(effect)
                n = std::max(1, n - 2);
            if(n > 1) {
                p = int((now % (int64_t(n) * 500)) / 500);
                if(effect)
                    p = std::min(p + 1, n);
            }
        }
    }

    ThingType* mountType = creatureType(mount);
    const int z = mountType ? std::min(1, type->getNumPatternZ() - 1) : 0;

    ThingType* auraType = creatureType(aura);
    int auraPhase = 0;
    Point auraPos = dest;
    if(auraType) {
        if(animate) {
            if(!auraType->isAnimateAlways()) {
                if(const AnimatorPtr& animator = auraType->getAnimator())
                    auraPhase = animator->getPhase();
                else
                    auraPhase = int((now / 75) % std::max(auraType->getAnimationPhases(), 1));
            } else {
                auraPhase = timedPhase(animatorPhases(*auraType), now);
            }
        }
        if(g_session.hasFeature(feature::AuraCentred)) {
            if(auraType->getWidth() >= 2)
                auraPos.x += (auraType->getWidth() - 1) * (S / 2);
            if(auraType->getHeight() >= 2)
                auraPos.y += (auraType->getHeight() - 1) * (S / 2);
        }
    }
    const int auraDepth = auraType && z > 0 ? std::min(1, auraType->getNumPatternZ() - 1) : 0;
    if(auraType && !(g_session.hasFeature(feature::AuraInFront) && !g_session.hasFeature(feature::AuraTwoLayers)))
        drawPart(*auraType, auraPos, 0, x, auraDepth, auraPhase);

    if(z > 0) {
        const AnimatorPtr& idle = mountType->getIdleAnimator();
        int q = animationPhase;
        if(!idle || !animate) {
            if(preview && animate)
                q = timedPhase(animatorPhases(*mountType), now) + (mountType->isAnimateAlways() ? 0 : 1);
        } else {
            q = idlePhase(idle, animationPhase);
        }
        if(bobbing)
            q = idle ? idle->getPhase() : 0;
        dest -= Point(scaled(mountType->getDisplacementX(), S), scaled(mountType->getDisplacementY(), S));
        Point mountPos = dest;
        if(hasDirectionOffsets(*type) && hasDirectionOffsets(*mountType)) {
            const Point o = offsetDifference(*type, *mountType, x);
            mountPos += Point(scaled(o.x, S), scaled(o.y, S));
        }
        drawPart(*mountType, mountPos, 0, x, 0, q);
        dest += Point(scaled(type->getDisplacementX(), S), scaled(type->getDisplacementY(), S));
    }

    const auto drawWings = [&](bool behind) {
        Point pos = wingsPos;
        if(hasDirectionOffsets(*type) && hasDirectionOffsets(*wingsType)) {
            Point o = offsetDifference(*type, *wingsType, x);
            if(z > 0) {
                if(behind && x == Qln::South)
                    o -= Point(7, 17);
                else if(behind && x == Qln::East)
                    o -= Point(18, 7);
                else if(!behind && x == Qln::North)
                    o -= Point(11, 9);
                else if(!behind && x == Qln::West)
                    o -= Point(9, 11);
            }
            if(g_session.hasFeature(feature::WingsBobbing))
                o -= Point(6, 6);
            pos = dest + Point(scaled(o.x, S), scaled(o.y, S));
        }
        if(g_session.hasFeature(feature::WingsBobbing) && z > 0) {
            if(behind && x == Qln::East)
                pos -= Point(int(float(S) / 32.0f * 6.0f), int(float(S) / 32.0f * 2.0f));
            else if(behind && x == Qln::South)
                pos.y -= int(float(S) * 0.1875f);
            else if(!behind)
                pos += Point(4, 6);
        }
        int w = animationPhase;
        if(animate) {
            if(const AnimatorPtr& idle = wingsType->getIdleAnimator())
                w = idlePhase(idle, animationPhase);
            else if(wingsType->isAnimateAlways())
                w = timedPhase(animatorPhases(*wingsType), now);
        }
        const int depth = z > 0 ? std::min(1, wingsType->getNumPatternZ() - 1) : 0;
        drawPart(*wingsType, pos, 0, x, depth, w);
    };
    if(wingsType && (x == Qln::East || x == Qln::South))
        drawWings(true);

    const int rows = type->getNumPatternY();
    const int addonRows = addons;
    const bool withShader = !shader.empty();
    const int templateLayer = type->getLayers() < 2 ? 0 : 1;
    ThingType::BuiltPhase built;
    if(templateLayer == 0 && !withShader) {
        for(int r = 0; r < rows; ++r) {
            if(r > 0 && (addonRows & (1 << (r - 1))) == 0)
                continue;
            Color color = Color::white;
            type->draw(dest, 0, x, r, z, p, color, lightView);
        }
    } else if(rows > 0 && type->buildPhase(p, built)) {
        // The rows share the phase and differ by one pattern row each.
        const uint32_t colors = packOutfitColors(head, body, legs, feet);
        const Point origin = type->frameOrigin(dest, S);
        const int rowStride = type->getNumPatternX();
        OutfitFrameIndex index = outfitFrameIndex(*type, templateLayer, x, 0, z);
        Color color = Color::white;
        type->applyOpacity(color);
        const auto eachRow = [&](auto&& queueRow) {
            for(int r = 0; r < rows; ++r, index.base += rowStride, index.layered += rowStride) {
                if(r > 0 && (addonRows & (1 << (r - 1))) == 0)
                    continue;
                OutfitFrame frame;
                if(!outfitFrame(built, index, origin, frame))
                    continue;
                type->addLight(frame.dest, lightView);
                queueRow(r, frame);
            }
        };
        DrawQueue& queue = *currentDrawQueue;
        if(!withShader) {
            eachRow([&](int, const OutfitFrame& frame) {
                queue.emplace<DrawQueueItemOutfit>(frame.dest, *built.texture, frame.src, frame.offset, colors, color, center);
            });
        } else {
            Point shaderCenter;
            eachRow([&](int r, const OutfitFrame& frame) {
                if(r == 0)
                    shaderCenter = Point((frame.dest.left() + frame.dest.right()) / 2, (frame.dest.top() + frame.dest.bottom()) / 2);
                queue.emplace<DrawQueueItemOutfitWithShader>(frame.dest, *built.texture, frame.src, frame.offset, shaderCenter,
                                                             templateLayer == 0 ? 0u : colors, shader, Color::white, center);
            });
        }
    }

    if(wingsType && (x == Qln::North || x == Qln::West))
        drawWings(false);

    if(auraType && (g_session.hasFeature(feature::AuraInFront) || g_session.hasFeature(feature::AuraTwoLayers))) {
        if(!g_session.hasFeature(feature::AuraTwoLayers)) {
            drawPart(*auraType, auraPos, 0, x, auraDepth, auraPhase);
        } else {
            if(z > 0) {
                if(x == Qln::East)
                    auraPos -= Point(int(float(S) * 0.375f), int(float(S) * 0.1875f));
                else if(x == Qln::South)
                    auraPos -= Point(S / 32, int(float(S) / 32.0f * 12.0f));
                else
                    auraPos -= Point(int(float(S) * 0.125f), int(float(S) * 0.1875f));
            }
            drawPart(*auraType, auraPos, 1, x, 0, auraPhase);
        }
    }
}
