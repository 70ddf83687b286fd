#pragma once

// Effect and missile types from a generated thing-type file, sprites from a
// generated sprite file, a test clock and a draw queue of the test's own.

#include "framework/core/testclock.h"
#include "spritestest.h"

#include <cstdint>

namespace shortlived {

enum EffectId : uint16_t {
    Spark = 1,    // 4 phases, 3 x 2 patterns; with animators: 3 phases of their own durations
    Still = 2,    // 1 phase
    Long = 3,     // 1 phase; with animators: 2 phases of 2 to 4 billion ms
    Slow = 33,    // 3 phases
    EffectCount = 34 // table entries, the unused id 0 included
};
enum MissileId : uint16_t { Arrow = 1, MissileCount = 2 };

} // namespace shortlived

class ShortLivedTest : public SpritesTest
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Reloads the types, with animation records and game feature 59 or without.
    void loadTypes(bool animators);
    // Runs what the dispatcher has due now.
    void poll();

    TestClock m_clock;
};
