/*
 * Checks single sound sources directly, without the manager: their state, their fades and how a
 * stream keeps its OpenAL queue filled. Fades depend on the test clock and streams on rendered
 * frames, and in both cases the result appears only when a test calls update. A buffered source
 * holds its whole sound, while a stream reads fragments of its file into a few queued buffers and
 * refills those that have played. Much is verified by asking OpenAL itself, so that the wrapper's
 * own bookkeeping is not simply trusted.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include <AL/al.h>

#include <framework/sound/soundbuffer.h>
#include <framework/sound/soundfile.h>
#include <framework/sound/soundsource.h>
#include <framework/sound/streamsoundsource.h>

#include "soundtest.h"

using namespace soundtest;

namespace {

ALint sourceInt(const SoundSourcePtr& source, ALenum parameter)
{
    // OpenAL leaves the value untouched when a query fails, so -1 keeps an error from looking like
    // a valid 0.
    ALint value = -1;
    alGetSourcei(source->getSourceId(), parameter, &value);
    return value;
}

// Reads the gain OpenAL really uses, which getGain alone would not prove.
float alGain(const SoundSourcePtr& source)
{
    ALfloat value = -1;
    alGetSourcef(source->getSourceId(), AL_GAIN, &value);
    return value;
}

class SoundSourceTest : public SoundTest
{
protected:
    SoundSourcePtr bufferedSource(const std::string& name, int frames)
    {
        auto buffer = stdext::make_shared_object<SoundBuffer>();
        EXPECT_TRUE(buffer->fill(SoundFile::open(addTone(name, 1, frames))));
        auto source = stdext::make_shared_object<SoundSource>();
        // The local pointer goes away on return, so the source is what keeps the buffer alive.
        source->attachBuffer(buffer);
        return source;
    }

    StreamSoundSourcePtr streamSource(const std::string& name, int frames)
    {
        auto source = stdext::make_shared_object<StreamSoundSource>();
        // The file is attached before play, so these streams do not wait for one.
        source->attachFile(SoundFile::open(addTone(name, 1, frames)));
        return source;
    }
};

TEST_F(SoundSourceTest, AnythingButStoppedCountsAsPlaying)
{
    const SoundSourcePtr source = bufferedSource("tone.ogg", 2000);
    // Only the stopped state counts as not playing, so a source that was never started or is
    // paused is not mistaken for a finished one.
    EXPECT_TRUE(source->isPlaying()); // never started
    source->play();
    alSourcePause(source->getSourceId());
    EXPECT_TRUE(source->isPlaying());
    source->play();
    render(4000);
    EXPECT_FALSE(source->isPlaying()); // played out
}

TEST_F(SoundSourceTest, StoppingUnbindsTheBuffer)
{
    auto buffer = stdext::make_shared_object<SoundBuffer>();
    ASSERT_TRUE(buffer->fill(SoundFile::open(addTone("tone.ogg", 1, 2000))));
    auto source = stdext::make_shared_object<SoundSource>();
    source->attachBuffer(buffer);
    // One reference is the test's and one the source's. After stop only the test's is left.
    EXPECT_EQ(buffer->ref_count(), 2);
    source->play();
    source->stop();
    // OpenAL does not delete a buffer that is still bound to a source, so the binding must go
    // along with the reference.
    EXPECT_EQ(sourceInt(source, AL_BUFFER), 0);
    EXPECT_EQ(buffer->ref_count(), 1);
}

TEST_F(SoundSourceTest, FadeInRampsUpThenHolds)
{
    const SoundSourcePtr source = bufferedSource("tone.ogg", 2000);
    source->setGain(0.8f);
    // The fade takes the present gain of 0.8 as its target and drops to 0 at once. Halfway through
    // the 2 s it reaches 0.4.
    source->setFading(SoundSource::FadeIn, 2.0f);
    EXPECT_FLOAT_EQ(source->getGain(), 0.0f);
    EXPECT_FLOAT_EQ(alGain(source), 0.0f);

    m_clock.advanceMillis(1000);
    source->update();
    EXPECT_NEAR(source->getGain(), 0.4f, 2e-3);
    EXPECT_NEAR(alGain(source), 0.4f, 2e-3);

    m_clock.advanceMillis(1000);
    // The update that finds the time used up only ends the fade and leaves the gain as it was, so
    // how near it comes to the target depends on how often update runs.
    source->update();
    EXPECT_EQ(source->getFadeState(), SoundSource::FadeNone);
    EXPECT_NEAR(source->getGain(), 0.4f, 2e-3); // the last step of the ramp
}

TEST_F(SoundSourceTest, FadeOutRampsDownThenStopsAtTheStartingGain)
{
    const SoundSourcePtr source = bufferedSource("tone.ogg", 20000);
    source->setGain(0.6f);
    source->play();
    source->setFading(SoundSource::FadeOut, 2.0f);
    m_clock.advanceMillis(500);
    source->update();
    // A quarter of the 2 s has passed, so three quarters of the gain are left: 0.6 * 0.75 = 0.45.
    EXPECT_NEAR(source->getGain(), 0.45f, 2e-3);
    EXPECT_TRUE(source->isPlaying());

    m_clock.advanceMillis(1500);
    source->update();
    EXPECT_EQ(source->getFadeState(), SoundSource::FadeNone);
    // Once stopped, the source gets back the gain it had before the fade, not the 0 it faded to.
    EXPECT_FLOAT_EQ(source->getGain(), 0.6f);
    EXPECT_FALSE(source->isPlaying());
}

TEST_F(SoundSourceTest, NewFadeContinuesFromTheRunningOne)
{
    const SoundSourcePtr source = bufferedSource("tone.ogg", 2000);
    source->setFading(SoundSource::FadeIn, 2.0f);
    m_clock.advanceMillis(500);
    source->update();
    ASSERT_NEAR(source->getGain(), 0.25f, 2e-3);

    // A quarter into the fade-in: the fade-out starts (1 - 0.25) * 4 s back, from gain 0.25.
    source->setFading(SoundSource::FadeOut, 4.0f);
    source->update();
    // This is 0.0625. No time has passed since the change, so the value comes only from the
    // shifted start, and the new fade has 1 s left to run.
    EXPECT_NEAR(source->getGain(), (4.0f - 3.0f) / 4.0f * 0.25f, 2e-3);
}

TEST_F(SoundSourceTest, FadeRunPastItsEndCountsAsComplete)
{
    const SoundSourcePtr source = bufferedSource("tone.ogg", 2000);
    source->setFading(SoundSource::FadeIn, 1.0f);
    m_clock.advanceMillis(900);
    source->update();
    ASSERT_NEAR(source->getGain(), 0.9f, 2e-3);

    // The fade-in is over but no update has closed it yet.
    m_clock.advanceMillis(600);
    // 1500 ms have passed in a fade of 1000 ms. Progress must be capped at 1, otherwise (1 - 1.5)
    // * 2 s would put the start of the new fade one second into the future. Capped, it starts now
    // from the last gain of 0.9 and is at half of that after 1 s.
    source->setFading(SoundSource::FadeOut, 2.0f);
    source->update();
    EXPECT_NEAR(source->getGain(), 0.9f, 2e-3);
    m_clock.advanceMillis(1000);
    source->update();
    EXPECT_NEAR(source->getGain(), 0.45f, 2e-3);
}

TEST_F(SoundSourceTest, ShortStreamQueuesOneBufferAndStopsWhenPlayedOut)
{
    const StreamSoundSourcePtr source = streamSource("short.ogg", 10000);
    source->play();
    // 10000 frames are 20000 bytes, less than one fragment, so the first read already meets the
    // end of the file.
    EXPECT_EQ(sourceInt(source, AL_BUFFERS_QUEUED), 1);
    EXPECT_TRUE(source->isEndOfFile());

    // The end of the file alone must not stop the stream, because its last buffer is still
    // playing.
    source->update();
    EXPECT_TRUE(source->isBuffering());
    render(12000);
    source->update();
    EXPECT_FALSE(source->isBuffering());
    EXPECT_EQ(sourceInt(source, AL_BUFFERS_QUEUED), 0);
}

TEST_F(SoundSourceTest, StreamOfExactlyOneFragment)
{
    // The fragment size is in bytes, and a mono frame takes two of them.
    const StreamSoundSourcePtr source = streamSource("fragment.ogg", StreamSoundSource::STREAM_FRAGMENT_SIZE / 2);
    source->play();
    // The first read fills its fragment completely and so cannot tell that the file is over. The
    // empty second one must not be queued.
    EXPECT_EQ(sourceInt(source, AL_BUFFERS_QUEUED), 1);
    EXPECT_TRUE(source->isEndOfFile()); // set by the second, empty refill
}

TEST_F(SoundSourceTest, LongStreamIsRefilledAndPlaysEveryFrameOnce)
{
    constexpr int frames = 300000; // six fragments of mono samples
    const StreamSoundSourcePtr source = streamSource("long.ogg", frames);
    source->play();
    EXPECT_EQ(sourceInt(source, AL_BUFFERS_QUEUED), StreamSoundSource::STREAM_BUFFER_COUNT);

    int lastSound = -1;
    int rendered = 0;
    // The limit on rendered frames ends the loop if the stream never finishes, so the test fails
    // instead of hanging.
    while(source->isBuffering() && rendered < frames * 2) {
        const std::vector<short> out = render(2205); // 100 ms
        for(size_t i = 0; i < out.size(); i += 2) {
            if(std::abs(out[i]) > 1000) // above the output's dither
                lastSound = rendered + int(i / 2);
        }
        rendered += 2205;
        source->update();
        if(source->isBuffering()) {
            // As long as the stream is active, an update every 100 ms must never leave the queue
            // empty.
            EXPECT_GE(sourceInt(source, AL_BUFFERS_QUEUED), 1);
        }
    }
    EXPECT_FALSE(source->isBuffering());
    // A lost or repeated fragment would move the end of the sound by 50000 frames, far beyond the
    // tolerance of 100.
    EXPECT_NEAR(lastSound, frames, 100);
}

TEST_F(SoundSourceTest, StreamRestartsAfterAnUnderrunWithoutLosingAudio)
{
    constexpr int frames = 600000; // twelve fragments
    const StreamSoundSourcePtr source = streamSource("long.ogg", frames);
    LogCapture log;
    source->play();
    // Renders all four buffers of 50000 frames and 1000 frames more, with no update that could
    // refill them.
    render(StreamSoundSource::STREAM_BUFFER_COUNT * StreamSoundSource::STREAM_FRAGMENT_SIZE / 2 + 1000);
    ASSERT_FALSE(source->isPlaying()); // every queued buffer played without an update

    source->update();
    // A single update has to refill the queue and start the source again, since OpenAL does not
    // resume a stopped source by itself.
    EXPECT_EQ(sourceInt(source, AL_SOURCE_STATE), AL_PLAYING);
    EXPECT_TRUE(log.contains("audio buffer underrun"));

    int loud = 0;
    int rendered = 0;
    while(source->isBuffering() && rendered < frames * 2) {
        for(short sample : render(2205))
            loud += std::abs(sample) > 1000;
        rendered += 2205;
        source->update();
    }
    // What was left after the stall all plays: 8 of the 12 fragments.
    EXPECT_GT(loud / 2, int(frames * 8 / 12 * 0.9));
}

TEST_F(SoundSourceTest, StreamStoppedWhileWaitingForItsFileStaysStopped)
{
    auto source = stdext::make_shared_object<StreamSoundSource>();
    source->play();
    EXPECT_TRUE(source->isWaitingForFile());
    EXPECT_TRUE(source->isBuffering());
    // Stopping cancels the pending start but not the wait for the file, so the two states are
    // checked apart.
    source->stop();
    EXPECT_FALSE(source->isBuffering());
    EXPECT_TRUE(source->isWaitingForFile());

    source->attachFile(SoundFile::open(addTone("late.ogg", 1, 2000)));
    EXPECT_FALSE(source->isWaitingForFile());
    EXPECT_EQ(sourceInt(source, AL_BUFFERS_QUEUED), 0);
    // The late file is accepted, but nothing is queued and the source has never been started.
    EXPECT_EQ(sourceInt(source, AL_SOURCE_STATE), AL_INITIAL);
}

TEST_F(SoundSourceTest, StreamWaitingForItsFileStartsWhenItArrives)
{
    auto source = stdext::make_shared_object<StreamSoundSource>();
    source->play();
    source->attachFile(SoundFile::open(addTone("late.ogg", 1, 2000)));
    EXPECT_FALSE(source->isWaitingForFile());
    EXPECT_EQ(sourceInt(source, AL_BUFFERS_QUEUED), 1);
    // attachFile carries out the earlier play itself, with no update needed.
    EXPECT_EQ(sourceInt(source, AL_SOURCE_STATE), AL_PLAYING);
}

} // namespace

