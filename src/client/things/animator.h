#pragma once

#include <framework/stdext/shared_object.h>

#include <cstdint>
#include <utility>
#include <vector>

class FileStream;
class Animator;
using AnimatorPtr = stdext::shared_object_ptr<Animator>;

// The animation clock of one frame group: per-phase durations, looping or
// ping-pong, on its own clock (async) or in step with the global clock. One
// animator is shared by every thing of its type.
class Animator : public stdext::shared_object
{
public:
    // Reads the group's animation record for `phases` phases.
    void unserialize(int phases, FileStream& stream);

    // The phase to draw now.
    int getPhase();
    // The minimum, or a random value from minimum to maximum, drawn anew on every call.
    int getPhaseDuration(int phase) const;
    // Places the animation on the global clock.
    void calculateSynchronous();

    int getAnimationPhases() const { return m_animationPhases; }
    int getStartPhase() const { return m_startPhase; }
    int getLoopCount() const { return m_loopCount; }
    bool isAsync() const { return m_async; }
    bool isComplete() const { return m_isComplete; }

private:
    int m_animationPhases = 0;
    int m_startPhase = 0;
    int m_loopCount = 0;
    bool m_async = false;
    // (minimum, maximum - minimum) per phase
    std::vector<std::pair<int, int>> m_phaseDurations;

    int m_currentDuration = 0;
    bool m_currentDirection = false;
    int m_currentLoop = 0;
    int64_t m_lastPhaseTicks = 0;
    bool m_isComplete = false;
    int m_phase = 0;
};
