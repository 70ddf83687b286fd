/*
 * Checks how long an effect stays on the map and which phase, pattern and shader it draws
 * meanwhile. A test places an effect, moves the fixture's clock by hand and draws, which picks the
 * phase from the time passed and queues an item in the shared currentDrawQueue. Moving the clock
 * removes nothing by itself: a due removal happens in poll(). The later tests load another set of
 * types with loadTypes(true) before they place anything.
 */
#include "shortlivedworld.h"

#include <client/map/map.h>
#include <client/things/drawqueueitemthingwithshader.h>
#include <client/things/effect.h>
#include <client/things/thingtypemanager.h>

#include <framework/graphics/drawqueue.h>
#include <framework/graphics/drawqueueitem.h>

#include <gtest/gtest.h>

using namespace shortlived;

namespace {

using EffectTest = ShortLivedTest;

const Position Here(100, 100, 7);

EffectPtr placedEffect(uint32_t id, const Position& position = Here)
{
    const EffectPtr effect = Effect::create();
    // The id goes in before the effect joins the map, so the effect already has its type when it
    // is added.
    effect->setId(id);
    g_map.addThing(effect, position);
    return effect;
}

bool onMap(const EffectPtr& effect)
{
    const TilePtr& tile = g_map.getTile(effect->getPosition());
    if(!tile)
        return false;
    for(const ThingPtr& thing : tile->getEffects()) {
        if(thing == effect)
            return true;
    }
    return false;
}

// What the type itself queues for these patterns and this phase.
struct Drawn
{
    Rect dest;
    Rect src;
    Texture* texture;
    // Textures compare by pointer, so equal means the same texture object, not equal pixels.
    bool operator==(const Drawn&) const = default;
};

Drawn lastDrawn()
{
    // Takes the newest item, so the queue must not be empty and a draw's result must be read
    // before the next draw.
    const auto* item = dynamic_cast<DrawQueueItemTexturedRect*>(currentDrawQueue->items.back().get());
    return item ? Drawn{item->dest, item->src, item->texture.get()} : Drawn{};
}

Drawn typeDraws(uint16_t id, int xPattern, int yPattern, int phase)
{
    Color white = Color::white;
    g_things.getRawThingType(id, ThingCategoryEffect)->draw(Point(0, 0), 0, xPattern, yPattern, 0, phase, white);
    return lastDrawn();
}

} // namespace

TEST_F(EffectTest, IdsOutsideTheTableAreStoredAsNoneAndStillLeaveOnTime)
{
    for(const uint32_t id : {0u, uint32_t(EffectCount), uint32_t(EffectCount) + 1, 0x10000u}) {
        const EffectPtr effect = placedEffect(id);
        EXPECT_EQ(effect->getId(), 0u) << id;
        EXPECT_TRUE(onMap(effect)) << id;
        effect->drawEffect(Point(0, 0), nullptr);
        EXPECT_EQ(currentDrawQueue->size(), 0u) << id;
        // The null type has no phases: the removal is due at once.
        poll();
        EXPECT_FALSE(onMap(effect)) << id;
    }
    const EffectPtr last = Effect::create();
    last->setId(EffectCount - 1);
    EXPECT_EQ(last->getId(), uint32_t(EffectCount - 1));
}

TEST_F(EffectTest, PhasesAndLifetimeWithoutAnimators)
{
    const struct Case
    {
        uint16_t id;
        int phaseTicks;
        int phases;
    } cases[] = {{Spark, 100, 4}, {Slow, 400, 3}};
    for(const Case& c : cases) {
        const EffectPtr effect = placedEffect(c.id);
        // Each phase is drawn at its first and last millisecond: Spark at 0 and 99, then 100 and
        // 199, up to 399.
        for(int phase = 0; phase < c.phases; ++phase) {
            effect->drawEffect(Point(0, 0), nullptr);
            EXPECT_EQ(effect->getAnimationPhase(), phase) << c.id;
            m_clock.advanceMillis(c.phaseTicks - 1);
            effect->drawEffect(Point(0, 0), nullptr);
            EXPECT_EQ(effect->getAnimationPhase(), phase) << c.id;
            m_clock.advanceMillis(1);
        }
        // Past the end the last phase stays until the removal.
        EXPECT_TRUE(onMap(effect));
        // The clock now stands at the full lifetime, 4 * 100 = 400 ms for Spark and 3 * 400 = 1200
        // ms for Slow.
        poll();
        EXPECT_FALSE(onMap(effect)) << c.id << " lives " << c.phaseTicks * c.phases << " ms";
    }
}

TEST_F(EffectTest, PatternsWrapNegativeCoordinates)
{
    const struct Case
    {
        Position position;
        int xPattern;
        int yPattern;
    } cases[] = {
        {Position(100, 100, 7), 1, 0}, {Position(-1, 5, 7), 2, 1}, {Position(-4, -1, 7), 2, 1}, {Position(3, 2, 7), 0, 0}};
    // The expected patterns fit a remainder by 3 for x and by 2 for y, made non-negative: -4 % 3
    // is -1 in C++ and must become 2, and y = -1 must become 1.
    for(const Case& c : cases) {
        const EffectPtr effect = Effect::create();
        effect->setId(Spark);
        effect->setPosition(c.position);
        effect->drawEffect(Point(0, 0), nullptr);
        const Drawn drawn = lastDrawn();
        EXPECT_EQ(drawn, typeDraws(Spark, c.xPattern, c.yPattern, 0)) << c.position;
    }
}

TEST_F(EffectTest, ShaderGoesToTheType)
{
    const EffectPtr effect = placedEffect(Spark);
    effect->setShader("glow");
    effect->drawEffect(Point(0, 0), nullptr);
    ASSERT_EQ(currentDrawQueue->size(), 1u);
    const auto* shaded = dynamic_cast<DrawQueueItemThingWithShader*>(currentDrawQueue->items[0].get());
    ASSERT_NE(shaded, nullptr);
    EXPECT_EQ(shaded->shader, "glow");
}

TEST_F(EffectTest, WithFeature59AndNoAnimatorTheEffectLivesOneSecond)
{
    loadTypes(true);
    const EffectPtr effect = placedEffect(Still);
    ASSERT_FALSE(g_things.getRawThingType(Still, ThingCategoryEffect)->getAnimator());
    m_clock.advanceMillis(999);
    poll();
    EXPECT_TRUE(onMap(effect));
    effect->drawEffect(Point(0, 0), nullptr);
    EXPECT_EQ(effect->getAnimationPhase(), 0);
    m_clock.advanceMillis(1);
    poll();
    EXPECT_FALSE(onMap(effect));
}

TEST_F(EffectTest, AnimatorDurationsBeyondTheIntRangeSaturate)
{
    loadTypes(true);
    // 2e9 + 2e9 + 2e9 ms: the removal comes at the largest delay there is.
    const EffectPtr effect = placedEffect(Long);
    // The sum is 6,000,000,000; kept in 32 bits it would wrap to 1,705,032,704, still positive, so
    // the exact limit is what shows that it saturates.
    EXPECT_EQ(effect->getDuration(), INT32_MAX);
    m_clock.advanceMillis(100000);
    poll();
    EXPECT_TRUE(onMap(effect));
}

TEST_F(EffectTest, AnimatorPhasesFollowTheSharedState)
{
    loadTypes(true);
    // Phases of (minimum, maximum): (100, 100), (200, 300), (50, 150).
    const int minimum[] = {100, 200, 50};
    const int range[] = {0, 100, 100};
    const EffectPtr effect = placedEffect(Spark);
    // The lifetime is the sum of the maxima, 550 ms, so no drawn lengths can outlast it.
    EXPECT_EQ(effect->getDuration(), 100 + 300 + 150);

    // The lengths the next search will draw, each a non-negative remainder.
    auto lengthOf = [&](int phase, int32_t state) {
        if(range[phase] == 0)
        return minimum[phase];
    // In C++ -250 % 100 is -50; adding the range gives 50, a length of 250 for phase 1. The
    // remainder stays below the range, so 299 is the longest.
    const int64_t r = ((int64_t(state) % range[phase]) + range[phase]) % range[phase];
        return minimum[phase] + int(r);
    };
    // Unsigned arithmetic makes the overflow wrap, where signed overflow would be undefined.
    auto next = [](int32_t state) { return int32_t(uint32_t(state) * 7u + 11u); };

    // At 0 ms: phase 0 is examined once.
    int32_t state = Effect::getPhaseState();
    effect->drawEffect(Point(0, 0), nullptr);
    EXPECT_EQ(effect->getAnimationPhase(), 0);
    // The state steps even though phase 0 has a fixed length of 100.
    EXPECT_EQ(Effect::getPhaseState(), next(state));

    // Past phase 0: phase 0 then phase 1 are examined.
    m_clock.advanceMillis(250);
    state = Effect::getPhaseState();
    const int first = lengthOf(0, state);
    const int second = lengthOf(1, next(state));
    effect->drawEffect(Point(0, 0), nullptr);
    // first is 100 and second lies between 200 and 299, so 250 - 100 = 150 falls inside phase 1.
    const int expected = 250 < first ? 0 : 250 - first < second ? 1 : 2;
    EXPECT_EQ(effect->getAnimationPhase(), expected);
}

TEST_F(EffectTest, ANegativeSharedStateStillGivesAtLeastTheMinimum)
{
    loadTypes(true);
    const EffectPtr effect = placedEffect(Spark);
    m_clock.advanceMillis(100);
    effect->drawEffect(Point(0, 0), nullptr);
    ASSERT_EQ(effect->getAnimationPhase(), 1);
    // Each draw at phase 1's start examines it once and steps the state, up
    // to a state whose plain remainder would shorten the phase.
    for(int i = 0; i < 1000 && !(Effect::getPhaseState() < 0 && Effect::getPhaseState() % 100 < -1); ++i)
        effect->drawEffect(Point(0, 0), nullptr);
    // A remainder of -2 would make phase 1 last 200 - 2 = 198 ms, and the draw at 199 ms would
    // already be in phase 2.
    ASSERT_LT(Effect::getPhaseState(), 0);
    // Phase 1 lasts at least its minimum of 200 ms whatever the state.
    m_clock.advanceMillis(199);
    effect->drawEffect(Point(0, 0), nullptr);
    EXPECT_EQ(effect->getAnimationPhase(), 1);
}
