/*
 * Picks the animation phase that is due by the clock and draws it with the pattern for the tile's
 * position. drawEffect passes the last drawn phase on to selectPhase through m_animationPhase and
 * stores the new one there. With frame durations and an animator, phase lengths vary by a state
 * that all effects share, and m_animationStart moves on to the start of the current phase.
 * Otherwise the phases have one fixed length and the start stays where it is.
 */
#include "effect.h"
#include "animator.h"
#include "featureset.h"
#include "thingtypemanager.h"

#include <framework/core/clock.h>

#include <algorithm>
#include <cstdint>

namespace {

constexpr uint16_t SlowEffectId = 33;
constexpr int SlowPhaseTicks = 400;
constexpr int PhaseTicks = 100;
constexpr int DurationWithoutAnimator = 1000;

// Stepped as unsigned so that the wrap-around is defined; read as signed.
uint32_t s_phaseState = 6;

int phaseTicks(uint16_t id) { return id == SlowEffectId ? SlowPhaseTicks : PhaseTicks; }

// Always non-negative, so that every phase lasts from its minimum to its maximum.
int randomPhaseDuration(int minimum, int range)
{
    // A remainder takes the sign of the state, so the range is added and the remainder taken
    // again: state -5 with range 3 gives -2, then 1. The range must not be 0, which the caller
    // tests.
    const int64_t state = static_cast<int32_t>(s_phaseState);
    const int64_t remainder = ((state % range) + range) % range;
    return minimum + static_cast<int>(remainder);
}

// A pattern index that wraps negative coordinates to the end.
int patternOf(int coordinate, int count)
{
    if(count <= 0)
        return 0;
    // With count 4, coordinate 5 gives 1 and coordinate -1 gives 3.
    const int r = coordinate % count;
    return r < 0 ? r + count : r;
}

} // namespace

Effect::Effect() : m_animationStart(g_clock.millis()) {}

void Effect::setId(uint32_t id)
{
    // Only the low 16 bits are an effect id.
    const uint16_t low = static_cast<uint16_t>(id);
    // An id of 65541 is cut to 5 before the test, so it can name an existing effect. Id 0 is kept
    // for no effect.
    m_id = low >= 1 && low < g_things.getThingTypeCount(ThingCategoryEffect) ? low : 0;
}

ThingTypePtr Effect::getThingType() { return g_things.getThingType(m_id, ThingCategoryEffect); }

ThingType* Effect::getRawThingType() { return g_things.getRawThingType(m_id, ThingCategoryEffect).get(); }

int32_t Effect::getPhaseState() { return static_cast<int32_t>(s_phaseState); }

int Effect::getDuration()
{
    ThingType* type = getRawThingType();
    if(g_features.has(feature::FrameDurations)) {
        const AnimatorPtr& animator = type->getAnimator();
        if(!animator)
            return DurationWithoutAnimator;
        // Summed wide: a file may give phases whose total no int holds.
        int64_t duration = 0;
        // Each phase counts with its full range, so the total covers the longest lengths that
        // selectPhase can pick.
        for(const auto& [minimum, range] : animator->getPhaseDurations())
            duration += int64_t(minimum) + range;
        return int(std::clamp<int64_t>(duration, 0, INT32_MAX));
    }
    // Five phases last 2000 ms for the slow effect and 500 ms for the others.
    return phaseTicks(m_id) * type->getAnimationPhases();
}

void Effect::onAppear(WorldMap&)
{
    m_animationStart = g_clock.millis();
}

int Effect::selectPhase(ThingType& type)
{
    const int64_t now = g_clock.millis();
    int64_t elapsed = now - m_animationStart;
    const AnimatorPtr& animator = type.getAnimator();
    if(g_features.has(feature::FrameDurations) && animator) {
        const auto& durations = animator->getPhaseDurations();
        // The smaller count is the limit, so that durations is not indexed past its end.
        const int phases = std::min<int>(animator->getAnimationPhases(), static_cast<int>(durations.size()));
        // Begins at the phase drawn last, because m_animationStart is the time at which that phase
        // began.
        for(int i = std::max(m_animationPhase, 0); i < phases; ++i) {
            const auto [minimum, range] = durations[static_cast<size_t>(i)];
            const int duration = range == 0 ? minimum : randomPhaseDuration(minimum, range);
            // The state steps for phases of fixed length too, so each effect drawn shifts the
            // lengths that the others get. From 6 it goes to 53.
            s_phaseState = s_phaseState * 7 + 11;
            // What is left of elapsed is the time spent in phase i. With phases of 100 ms and 250
            // ms gone since phase 0 began, phase 2 is returned and the start moves to 50 ms ago.
            if(elapsed < duration) {
                m_animationStart = now - elapsed;
                return i;
            }
            elapsed -= duration;
        }
        return 0;
    }
    const int64_t phase = elapsed / phaseTicks(m_id);
    // Once the time has run out the last phase stays. The inner max keeps the upper bound from
    // falling below 0, which std::clamp does not allow.
    return static_cast<int>(std::clamp<int64_t>(phase, 0, std::max(type.getAnimationPhases() - 1, 0)));
}

void Effect::drawEffect(const Point& dest, LightSink* lightView)
{
    // No type is looked up for id 0, the value setId stores for an id it rejects.
    if(m_id == 0)
        return;
    ThingType* type = getRawThingType();
    m_animationPhase = selectPhase(*type);
    const Position position = getPosition();
    const int xPattern = patternOf(position.x, type->getNumPatternX());
    const int yPattern = patternOf(position.y, type->getNumPatternY());
    if(!getShader().empty()) {
        type->drawWithShader(dest, xPattern, yPattern, 0, m_animationPhase, getShader(), lightView);
    } else {
        Color color = Color::white;
        type->draw(dest, 0, xPattern, yPattern, 0, m_animationPhase, color, lightView);
    }
}
