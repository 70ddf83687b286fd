/*
 * Reads an animation's timing and works out the phase to show whenever it is asked. No timer runs:
 * getPhase charges the time since the last call against the current phase and moves at most one
 * phase on. A synchronous animation that has fallen too far behind is placed anew from the global
 * clock instead.
 */
#include "animator.h"

#include <framework/core/clock.h>
#include <framework/core/filestream.h>
#include <framework/stdext/math.h>

#include <algorithm>

void Animator::unserialize(int phases, FileStream& stream)
{
    m_animationPhases = phases;
    m_async = stream.getU8() == 0;
    // Negative plays back and forth, 0 loops forever, and a positive number is how many times the
    // phases are played.
    m_loopCount = stream.get32();
    m_startPhase = static_cast<int8_t>(stream.getU8());

    m_phaseDurations.clear();
    m_phaseDurations.reserve(std::max(phases, 0));
    for(int i = 0; i < phases; ++i) {
        const uint32_t minimum = stream.getU32();
        const uint32_t maximum = stream.getU32();
        // A maximum below the minimum counts as no spread, which leaves a fixed duration.
        const int64_t extra = std::max<int64_t>(int64_t(maximum) - int64_t(minimum), 0);
        m_phaseDurations.emplace_back(static_cast<int32_t>(minimum), static_cast<int32_t>(extra));
    }

    // A start phase beyond the last phase would index past the durations.
    if(m_startPhase < 0)
        m_phase = phases > 0 ? stdext::random_range(0, phases - 1) : 0;
    else if(m_startPhase >= phases)
        m_phase = 0;
    else
        m_phase = m_startPhase;

    m_currentDuration = 0;
    m_currentDirection = false;
    m_currentLoop = 0;
    m_lastPhaseTicks = 0;
    m_isComplete = false;
}

int Animator::getPhaseDuration(int phase) const
{
    if(phase < 0 || phase >= static_cast<int>(m_phaseDurations.size()))
        return 0;
    const auto [minimum, extra] = m_phaseDurations[phase];
    if(extra == 0)
        return minimum;
    return stdext::random_range(minimum, static_cast<int32_t>(int64_t(minimum) + extra));
}

int Animator::getPhase()
{
    // The animator is shared, so within one millisecond only the first call can advance it and the
    // later ones get the same phase.
    const int64_t now = g_clock.millis();
    // A single phase has nowhere to go, whatever its mode.
    if(now == m_lastPhaseTicks || m_isComplete || m_animationPhases <= 1)
        return m_phase;

    const int32_t elapsed = static_cast<int32_t>(now - m_lastPhaseTicks);
    if(elapsed < m_currentDuration) {
        m_currentDuration = static_cast<int32_t>(int64_t(m_currentDuration) - elapsed);
    } else {
        int next;
        if(m_loopCount < 0) {
            int step = m_currentDirection ? -1 : 1;
            // At either end the direction flips before stepping, so three phases run 0, 1, 2, 1, 0
            // without repeating an end.
            if(m_phase + step < 0 || m_phase + step >= m_animationPhases) {
                m_currentDirection = !m_currentDirection;
                step = -step;
            }
            next = m_phase + step;
        } else {
            next = m_phase + 1;
            if(next >= m_animationPhases) {
                // With a loop count of 2, the first pass over the end raises m_currentLoop to 1
                // and restarts; the second stays on the last phase, which marks the animation
                // complete.
                if(m_loopCount == 0)
                    next = 0;
                else if(m_currentLoop < m_loopCount - 1) {
                    ++m_currentLoop;
                    next = 0;
                } else
                    next = m_phase;
            }
        }

        if(next == m_phase) {
            m_isComplete = true;
        } else {
            // The overshoot is taken from the next phase: with 30 ms left, 50 elapsed and a next
            // phase of 100, 80 remain.
            const int64_t left = int64_t(getPhaseDuration(next)) + m_currentDuration - elapsed;
            if(left < 0 && !m_async) {
                calculateSynchronous();
            } else {
                // An asynchronous animation that is late by more than the next phase still enters
                // it, with 0 ms left, and moves on again at a later call.
                m_phase = next;
                m_currentDuration = static_cast<int32_t>(std::max<int64_t>(left, 0));
            }
        }
    }

    m_lastPhaseTicks = now;
    return m_phase;
}

// Finds where the clock falls within one full cycle. With fixed durations 100, 200 and 100 at
// clock 1150, 1150 % 400 = 350 lands in phase 2 with 50 ms left.
void Animator::calculateSynchronous()
{
    const int64_t now = g_clock.millis();
    int64_t total = 0;
    for(int i = 0; i < m_animationPhases; ++i)
        total += getPhaseDuration(i);

    // A zero total would divide by zero below; the phase then stays as it is.
    if(total > 0) {
        const int64_t t = now % total;
        int64_t start = 0;
        for(int i = 0; i < m_animationPhases; ++i) {
            const int64_t duration = getPhaseDuration(i);
            if(start <= t && t < start + duration) {
                m_phase = i;
                m_currentDuration = static_cast<int32_t>(start + duration - t);
                break;
            }
            start += duration;
        }
    }
    m_lastPhaseTicks = now;
}
