/*
 * Checks which animation phase is shown as time passes, using animators read from bytes that
 * datwriter writes. A record holds a mode, a loop count, a start phase and a shortest and longest
 * duration for each phase. Loop count -1 swings back and forth, 0 repeats without end and 2 stops
 * after two rounds. Tests move a test clock and call getPhase, which also carries the animator
 * forward, so how often it is called matters. With an empty duration list the tests count on 100
 * ms a phase.
 */
#include <client/things/animator.h>

#include "client/support/datwriter.h"
#include "framework/core/testclock.h"

#include <framework/core/filestream.h>

#include <gtest/gtest.h>

namespace {

using datwriter::AnimatorRecord;

// The phase count goes to the writer and the reader alike. The position check makes sure the
// record is used up exactly, as a reader stopping early or late would misread whatever follows it
// in a stream.
AnimatorPtr readAnimator(const AnimatorRecord& record, int phases)
{
    auto stream = stdext::make_shared_object<FileStream>("animator", datwriter::animatorBytes(record, phases));
    auto animator = stdext::make_shared_object<Animator>();
    animator->unserialize(phases, *stream);
    EXPECT_EQ(stream->tell(), stream->size());
    return animator;
}

// The phases shown at `step` ms intervals, the first at the current time.
std::vector<int> phasesEvery(TestClock& clock, Animator& animator, int64_t step, int count)
{
    std::vector<int> phases;
    // The first sample is taken without waiting, so 9 samples at 100 ms end at 800 ms.
    for(int i = 0; i < count; ++i) {
        if(i > 0)
            clock.advanceMillis(step);
        phases.push_back(animator.getPhase());
    }
    return phases;
}

constexpr uint8_t Async = 0;
constexpr uint8_t Sync = 1;

} // namespace

TEST(Animator, ReadsItsRecord)
{
    auto animator = readAnimator({Async, 7, 2, {{100, 200}, {300, 300}, {5, 1}}}, 3);
    EXPECT_EQ(animator->getAnimationPhases(), 3);
    EXPECT_TRUE(animator->isAsync());
    EXPECT_EQ(animator->getLoopCount(), 7);
    EXPECT_EQ(animator->getStartPhase(), 2);
    EXPECT_FALSE(readAnimator({Sync, -1, -1, {}}, 2)->isAsync());
    // A mode byte of 200 matches neither constant above, yet the rest of the record must still be
    // read, with the start phase kept as a signed number.
    EXPECT_EQ(readAnimator({200, -1, -1, {}}, 2)->getStartPhase(), -1);
}

TEST(Animator, PhaseDurations)
{
    auto animator = readAnimator({Async, 0, 0, {{100, 50}, {100, 150}, {0, 0xFFFFFFFFu}}}, 3);
    // A duration between two limits may differ from call to call, so the range is tried many
    // times.
    for(int i = 0; i < 50; ++i) {
        // a maximum below the minimum lasts the minimum
        EXPECT_EQ(animator->getPhaseDuration(0), 100);
        const int d = animator->getPhaseDuration(1);
        EXPECT_GE(d, 100);
        EXPECT_LE(d, 150);
        // the widest span of the file is computed without overflowing
        animator->getPhaseDuration(2);
    }
}

TEST(Animator, PingPongSwingsBackAndForth)
{
    TestClock clock(0);
    auto animator = readAnimator({Async, -1, 0, {}}, 3);
    // The end phases are not shown twice in a row, so a swing over three phases takes four steps:
    // 0, 1, 2, 1.
    EXPECT_EQ(phasesEvery(clock, *animator, 100, 9), (std::vector<int>{0, 1, 2, 1, 0, 1, 2, 1, 0}));
    EXPECT_FALSE(animator->isComplete());
}

TEST(Animator, FiniteLoopEndsOnTheLastPhase)
{
    TestClock clock(0);
    auto animator = readAnimator({Async, 2, 0, {}}, 3);
    // Two rounds fill the samples from 0 to 500 ms; from 600 ms on the last phase stays.
    EXPECT_EQ(phasesEvery(clock, *animator, 100, 9), (std::vector<int>{0, 1, 2, 0, 1, 2, 2, 2, 2}));
    EXPECT_TRUE(animator->isComplete());
    // Even a long wait must not start a finished animation again.
    clock.advanceMillis(100000);
    EXPECT_EQ(animator->getPhase(), 2);
}

TEST(Animator, EndlessLoopStartsOver)
{
    TestClock clock(0);
    auto animator = readAnimator({Async, 0, 0, {}}, 3);
    EXPECT_EQ(phasesEvery(clock, *animator, 100, 7), (std::vector<int>{0, 1, 2, 0, 1, 2, 0}));
}

TEST(Animator, AfterAGapSynchronousJumpsToTheClockAndAsynchronousSteps)
{
    TestClock clock(0);
    auto sync = readAnimator({Sync, 0, 0, {}}, 4);
    // Same durations as the synchronous one, so any difference after the gap comes from the mode.
    auto async = readAnimator({Async, 0, 0, {}}, 4);
    clock.advanceMillis(100);
    EXPECT_EQ(sync->getPhase(), 1);
    EXPECT_EQ(async->getPhase(), 1);

    clock.advanceMillis(10250); // 10350 ms: 350 into the 400 ms cycle
    EXPECT_EQ(sync->getPhase(), 3);
    // It showed phase 1 at its last call and moves on by one phase, however long the gap was. The
    // synchronous one is worked out from the clock: 350 / 100 gives phase 3.
    EXPECT_EQ(async->getPhase(), 2);

    // a fresh synchronous animator agrees with the one that kept running
    auto late = readAnimator({Sync, 0, 0, {}}, 4);
    EXPECT_EQ(late->getPhase(), 3);
    // 10400 ms is exactly 26 cycles of 400 ms.
    clock.advanceMillis(50);
    EXPECT_EQ(sync->getPhase(), 0);
    EXPECT_EQ(late->getPhase(), 0);
}

TEST(Animator, CallsInTheSameMillisecondChangeNothing)
{
    TestClock clock(0);
    // Unequal durations of 100, 30 and 70 ms do not line up with the 40 ms steps, so a repeated
    // call that wrongly used up time would soon make the two animators differ.
    auto once = readAnimator({Async, -1, 0, {{100, 100}, {30, 30}, {70, 70}}}, 3);
    auto twice = readAnimator({Async, -1, 0, {{100, 100}, {30, 30}, {70, 70}}}, 3);
    for(int i = 1; i <= 20; ++i) {
        clock.setMillis(i * 40);
        const int phase = once->getPhase();
        EXPECT_EQ(twice->getPhase(), phase);
        EXPECT_EQ(twice->getPhase(), phase);
        clock.advanceMicros(500); // same millisecond
        EXPECT_EQ(twice->getPhase(), phase);
    }
}

TEST(Animator, StartPhaseOutsideThePhases)
{
    TestClock clock(0);
    // Start phase -1 names no phase, so the test asks just for one within range, from a new
    // animator each round.
    for(int i = 0; i < 50; ++i) {
        const int phase = readAnimator({Async, 0, -1, {}}, 3)->getPhase();
        EXPECT_GE(phase, 0);
        EXPECT_LT(phase, 3);
    }
    // 3 is the first number past the three phases and 127 the largest the signed byte can hold;
    // both must begin at phase 0.
    for(int8_t start : {int8_t(3), int8_t(127)}) {
        // phasesEvery leaves the clock at 700 ms, so the second start value needs it set back.
        clock.setMillis(0);
        EXPECT_EQ(readAnimator({Async, 0, start, {}}, 3)->getPhase(), 0) << int(start);
        // ping-pong from there stays within the phases
        auto pingPong = readAnimator({Async, -1, start, {}}, 3);
        for(int phase : phasesEvery(clock, *pingPong, 100, 8)) {
            EXPECT_GE(phase, 0);
            EXPECT_LT(phase, 3);
        }
    }
}
