/*
 * Checks the sound manager as a whole: finding files by name, choosing between cached buffers and
 * streams, polling, and switching audio off or losing the device. A preloaded sound plays at once
 * from its buffer, whereas a streamed one waits until a poll hands over its file. The manager
 * keeps a reference to the sources it is playing and gives it up in a poll once they have stopped.
 * Tests watch this through ref_count, where 1 means that only the test's own pointer is left.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <framework/sound/soundchannel.h>
#include <framework/sound/soundmanager.h>
#include <framework/sound/soundsource.h>
#include <framework/sound/streamsoundsource.h>
#include <framework/stdext/exception.h>

#include "soundtest.h"

using namespace soundtest;

namespace {

class SoundManagerTest : public SoundTest
{
};

// Upward crossings per second of the left channel, with a margin above the dither.
double frequencyOf(const std::vector<short>& stereo)
{
    int crossings = 0;
    bool low = false;
    // Samples are interleaved, so a step of two stays on the left channel. A crossing counts only
    // after the signal has been below -1000, so small noise around zero adds none.
    for(size_t i = 0; i < stereo.size(); i += 2) {
        if(stereo[i] < -1000)
            low = true;
        else if(low && stereo[i] > 1000) {
            low = false;
            ++crossings;
        }
    }
    // Crossings are divided by the rendered time in seconds. Half a second at 660 Hz gives about
    // 330 crossings, and one more or less shifts the result by 2 Hz, well within the caller's
    // tolerance of 10.
    return crossings * double(RATE) / double(stereo.size() / 2);
}

TEST_F(SoundManagerTest, SoundNamesGetTheOggTypeOnce)
{
    EXPECT_EQ(g_sounds.resolveSoundPath("music/theme"), "/music/theme.ogg");
    // Only the .ogg type counts as present; another extension is kept and .ogg is added after it.
    EXPECT_EQ(g_sounds.resolveSoundPath("beep.wav"), "/beep.wav.ogg");
    EXPECT_EQ(g_sounds.resolveSoundPath("/beep.ogg"), "/beep.ogg");
    addTone("data/click.ogg", 1, 100);
    // The same kind of bare name resolves into /data when the file exists there.
    EXPECT_EQ(g_sounds.resolveSoundPath("click"), "/data/click.ogg");
}

TEST_F(SoundManagerTest, PlayedStreamIsHeardAtItsFrequency)
{
    ASSERT_TRUE(g_sounds.play(addTone("tone.ogg", 1, RATE, 660), 0, 1.0f));
    pollAfter(100); // hands the loaded file over and starts it
    // The first tenth of a second is thrown away. The measured half second then lies well inside
    // the tone, which lasts one second.
    render(RATE / 10);
    const std::vector<short> heard = render(RATE / 2);
    EXPECT_NEAR(frequencyOf(heard), 660.0, 10.0);
}

TEST_F(SoundManagerTest, PreloadCachesSoundsUpToTheLimit)
{
    const std::string fits = addTone("fits.ogg", 1, 50000);       // 100000 bytes
    const std::string tooLong = addTone("long.ogg", 2, 25001);    // 100004 bytes
    g_sounds.preload("fits");
    // A sound over the limit is passed over without an error, and playing it later falls back to a
    // stream.
    g_sounds.preload("long");

    const SoundSourcePtr cached = g_sounds.play("fits", 0, 1);
    ASSERT_TRUE(cached);
    EXPECT_EQ(cached->getClassName(), "SoundSource");
    EXPECT_EQ(cached->getFileName(), fits);
    // A cached sound plays without waiting for a poll.
    EXPECT_TRUE(cached->isPlaying());
    EXPECT_EQ(g_sounds.play(tooLong, 0, 1)->getClassName(), "StreamSoundSource");

    // A cached name is not opened again.
    std::filesystem::remove(m_data / "fits.ogg");
    EXPECT_NO_THROW(g_sounds.preload("fits"));
    EXPECT_EQ(g_sounds.play("fits", 0, 1)->getClassName(), "SoundSource");

    // Unlike play, which hands out a stream for a missing file, preload reads the file at once and
    // so throws.
    EXPECT_THROW(g_sounds.preload("missing"), stdext::exception);
}

TEST_F(SoundManagerTest, EachPlayOfAStreamLoadsItsOwnFile)
{
    const std::string name = addTone("tone.ogg", 1, 5000);
    const auto first = stdext::dynamic_pointer_cast<StreamSoundSource>(g_sounds.play(name, 0, 1));
    const auto second = stdext::dynamic_pointer_cast<StreamSoundSource>(g_sounds.play(name, 0, 1));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first, second);
    // Neither stream has its file until the poll, and one poll serves both.
    EXPECT_TRUE(first->isWaitingForFile() && second->isWaitingForFile());
    pollAfter(100);
    EXPECT_FALSE(first->isWaitingForFile() || second->isWaitingForFile());
    EXPECT_TRUE(first->isPlaying() && second->isPlaying());
}

TEST_F(SoundManagerTest, PollWorksAtMostEveryHundredMilliseconds)
{
    const std::string name = addTone("tone.ogg", 1, 5000);
    auto source = stdext::dynamic_pointer_cast<StreamSoundSource>(g_sounds.play(name, 0, 1));
    // This poll does its work and so starts the interval that the rest of the test measures.
    pollAfter(100);
    EXPECT_FALSE(source->isWaitingForFile());

    source = stdext::dynamic_pointer_cast<StreamSoundSource>(g_sounds.play(name, 0, 1));
    // 99 ms after the last working poll nothing happens; one more millisecond completes the 100
    // and the file is handed over.
    pollAfter(99);
    EXPECT_TRUE(source->isWaitingForFile());
    pollAfter(1);
    EXPECT_FALSE(source->isWaitingForFile());
}

TEST_F(SoundManagerTest, MissingFileGivesAStreamThatTheNextPollStopsAndDrops)
{
    LogCapture log;
    const SoundSourcePtr source = g_sounds.play("missing", 0, 1);
    ASSERT_TRUE(source);
    // A stream that waits for its file counts as buffering, so the manager does not take it for
    // finished before the load has failed.
    EXPECT_TRUE(source->isBuffering());
    pollAfter(100);
    EXPECT_TRUE(log.contains("unable to open file '/missing.ogg'"));
    EXPECT_FALSE(source->isBuffering());
    EXPECT_EQ(source->ref_count(), 1); // the manager let go of it
}

TEST_F(SoundManagerTest, PlayedOutSourcesAreDropped)
{
    const SoundSourcePtr source = g_sounds.play(addTone("tone.ogg", 1, 2000), 0, 1);
    pollAfter(100);
    // The manager's own reference keeps a playing source alive even if the caller drops the
    // pointer.
    EXPECT_GT(source->ref_count(), 1);
    render(4000);
    pollAfter(100);
    EXPECT_FALSE(source->isBuffering());
    EXPECT_EQ(source->ref_count(), 1);
}

TEST_F(SoundManagerTest, FadeInGivenToPlay)
{
    const SoundSourcePtr source = g_sounds.play(addTone("tone.ogg", 1, 50000), 2.0f, 0.5f);
    EXPECT_EQ(source->getFadeState(), SoundSource::FadeIn);
    EXPECT_FLOAT_EQ(source->getGain(), 0.0f);
    pollAfter(100);
    pollAfter(900);
    // The polls add up to 1000 ms, half of the 2 s fade, so the gain is half of the target 0.5.
    EXPECT_NEAR(source->getGain(), 0.25f, 2e-3);
}

TEST_F(SoundManagerTest, DisablingAudioStopsSourcesAndRefusesNewOnes)
{
    const SoundSourcePtr buffered = [&] {
        // 20000 mono frames are 40000 bytes, below the cache limit, so this source plays from a
        // buffer while the other one streams.
        g_sounds.preload(addTone("short.ogg", 1, 20000));
        return g_sounds.play("short", 0, 1);
    }();
    const SoundSourcePtr streamed = g_sounds.play(addTone("long.ogg", 1, 200000), 0, 1);
    pollAfter(100);
    ASSERT_TRUE(buffered->isPlaying() && streamed->isBuffering());

    g_sounds.disableAudio();
    EXPECT_FALSE(g_sounds.isAudioEnabled());
    EXPECT_FALSE(buffered->isPlaying());
    EXPECT_FALSE(streamed->isBuffering());
    // Even a cached sound is refused while audio is off, and play then returns null.
    EXPECT_FALSE(g_sounds.play("short", 0, 1));

    g_sounds.enableAudio();
    EXPECT_TRUE(g_sounds.isAudioEnabled());
    EXPECT_TRUE(g_sounds.play("short", 0, 1));
}

TEST_F(SoundManagerTest, DisablingAudioBeforeAStreamLoadsKeepsItSilent)
{
    const SoundSourcePtr streamed = g_sounds.play(addTone("long.ogg", 1, 200000), 0, 1);
    // Audio goes off while the file is still pending. The poll must neither start the stream when
    // the file arrives nor hold on to it.
    g_sounds.setAudioEnabled(false);
    pollAfter(100);
    EXPECT_FALSE(streamed->isBuffering());
    EXPECT_EQ(streamed->ref_count(), 1);
}

TEST_F(SoundManagerTest, StopAllStopsSourcesAndEmptiesChannels)
{
    const std::string name = addTone("tone.ogg", 1, 50000);
    // One source belongs to no channel and the other is started by a channel, because stopAll has
    // to reach both.
    const SoundSourcePtr loose = g_sounds.play(name, 0, 1);
    const SoundChannelPtr channel = g_sounds.getChannel(1);
    channel->enqueue(name);
    pollAfter(100);
    const SoundSourcePtr onChannel = channel->getCurrentSource();
    ASSERT_TRUE(onChannel);

    g_sounds.stopAll();
    EXPECT_FALSE(loose->isBuffering());
    EXPECT_FALSE(onChannel->isBuffering());
    EXPECT_FALSE(channel->getCurrentSource());
    pollAfter(100);
    EXPECT_FALSE(channel->getCurrentSource()); // its queue went too
}

TEST_F(SoundManagerTest, TerminatedManagerPlaysNothing)
{
    g_sounds.terminate();
    EXPECT_FALSE(g_sounds.isAudioEnabled());
    EXPECT_FALSE(g_sounds.play(addTone("tone.ogg", 1, 100), 0, 1));
    // Calling terminate again must do no harm.
    g_sounds.terminate();
}

TEST_F(SoundManagerTest, DefaultDeviceOfTheSystem)
{
    LogCapture log;
    restartWithDefaultDevice();
    ASSERT_TRUE(g_sounds.isAudioEnabled()) << ::testing::PrintToString(log.messages());
    const SoundSourcePtr source = g_sounds.play(addTone("tone.ogg", 1, 5000), 0, 1);
    ASSERT_TRUE(source);
    // This device mixes on its own thread in real time: a loaded machine may
    // play a short tone out before the poll looks. Looping, it plays on.
    source->setLooping(true);
    // The test cannot render here as the others do, since the device pulls the samples itself.
    pollAfter(100);
    EXPECT_TRUE(source->isBuffering());
    g_sounds.terminate();
    EXPECT_FALSE(g_sounds.isAudioEnabled());
    // Opening, playing and closing must all pass without a single log line.
    EXPECT_TRUE(log.messages().empty()) << ::testing::PrintToString(log.messages());
}

TEST_F(SoundManagerTest, WithoutADeviceSourcesAreHandedOutButNotKept)
{
    LogCapture log;
    restartWithoutDevice();
    // One warning that names the device; the game goes on silent.
    const std::vector<std::string> lines = log.messages();
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_TRUE(lines[0].starts_with("WARNING: unable to open audio device '")) << lines[0];
    EXPECT_TRUE(lines[0].ends_with("the game runs silent")) << lines[0];
    EXPECT_FALSE(g_sounds.isAudioEnabled());

    const std::string name = addTone("tone.ogg", 1, 5000);
    const SoundSourcePtr source = g_sounds.play(name, 0, 1);
    // A missing device differs from audio switched off: play still returns a source, so callers
    // need not expect null, but the manager keeps no reference to it.
    ASSERT_TRUE(source);
    pollAfter(100);
    EXPECT_EQ(source->ref_count(), 1);

    const SoundChannelPtr channel = g_sounds.getChannel(2);
    channel->enqueue(name);
    pollAfter(100);
    // Channels behave differently from the manager here: a queued entry never becomes current, and
    // play on the channel gives null.
    EXPECT_FALSE(channel->getCurrentSource());
    EXPECT_FALSE(channel->play(name, 0, 1));
}

} // namespace
