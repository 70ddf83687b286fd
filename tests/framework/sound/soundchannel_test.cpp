/*
 * Checks how a sound channel works through its queue, combines gains and reacts to being stopped,
 * disabled or left without audio. Tests enqueue entries or call play on a channel from g_sounds,
 * then move on by polling or by a direct update, and look at the source the channel currently
 * holds. Rendering makes a playing source consume its samples, while polling lets the channel
 * notice that and pick the next entry, so a queue advances only when both happen in that order.
 */
#include <gtest/gtest.h>

#include <set>

#include <framework/sound/soundchannel.h>
#include <framework/sound/soundmanager.h>
#include <framework/sound/soundsource.h>

#include "soundtest.h"

using namespace soundtest;

namespace {

class SoundChannelTest : public SoundTest
{
protected:
    void SetUp() override
    {
        SoundTest::SetUp();
        // One tone is short enough to finish within a single finishCurrent call, the other is a
        // hundred times longer so that it is still sounding whenever a test stops, fades or
        // replaces it.
        m_short = addTone("a.ogg", 1, 2000);
        m_long = addTone("long.ogg", 1, 200000);
    }

    // Lets the current source play out; the poll after starts the next entry.
    void finishCurrent()
    {
        // 4000 frames are twice the length of a 2000 frame tone, so the source has surely run dry
        // before the poll looks at it.
        render(4000);
        pollAfter(100);
    }

    std::string current(const SoundChannelPtr& channel)
    {
        // An idle channel gives an empty name, so a comparison fails with a readable message
        // instead of dereferencing null.
        return channel->getCurrentSource() ? channel->getCurrentSource()->getFileName() : "";
    }

    std::string m_short;
    std::string m_long;
};

TEST_F(SoundChannelTest, NewChannelAndItsIdentity)
{
    const SoundChannelPtr channel = g_sounds.getChannel(3);
    EXPECT_EQ(channel, g_sounds.getChannel(3));
    EXPECT_NE(channel, g_sounds.getChannel(4));
    EXPECT_EQ(channel->getId(), 3);
    EXPECT_FLOAT_EQ(channel->getGain(), 1.0f);
    EXPECT_TRUE(channel->isEnabled());
    EXPECT_FALSE(channel->getCurrentSource());
}

TEST_F(SoundChannelTest, QueuePlaysEveryEntryInTurnAndRepeats)
{
    const std::string b = addTone("b.ogg", 1, 2000);
    const std::string c = addTone("c.ogg", 1, 2000);
    const SoundChannelPtr channel = g_sounds.getChannel(1);
    channel->enqueue("a");
    channel->enqueue("b");
    channel->enqueue("c");
    EXPECT_FALSE(channel->getCurrentSource()); // enqueueing starts nothing

    std::vector<std::string> played;
    pollAfter(100);
    // Six turns are two rounds of three entries. The poll before the loop started the first entry,
    // and each finishCurrent starts the one recorded by the next turn.
    for(int i = 0; i < 6; ++i) {
        played.push_back(current(channel));
        pollAfter(100); // the stream's file arrives
        finishCurrent();
    }
    // The first round is compared as a set because the order of play need not be the order of
    // enqueueing. The second round must then repeat the first one exactly.
    EXPECT_EQ(std::set<std::string>(played.begin(), played.begin() + 3), (std::set<std::string>{m_short, b, c}));
    EXPECT_EQ(std::vector<std::string>(played.begin() + 3, played.end()),
              std::vector<std::string>(played.begin(), played.begin() + 3));
}

TEST_F(SoundChannelTest, EntryGainIsMultipliedByTheChannelGain)
{
    struct Case
    {
        float entryGain;
        float expected;
    };
    int id = 10;
    // An entry gain of 0 means the channel gain alone, giving 0.8 and not silence. Other values
    // are multiplied, negative ones too: 0.5 * 0.8 = 0.4 and -1 * 0.8 = -0.8.
    for(const Case& c : {Case{0.0f, 0.8f}, Case{0.5f, 0.4f}, Case{-1.0f, -0.8f}}) {
        // A new id for each case gives a channel with an empty queue and no current source.
        const SoundChannelPtr channel = g_sounds.getChannel(id++);
        channel->setGain(0.8f);
        channel->enqueue("long", 0, c.entryGain);
        channel->update();
        ASSERT_TRUE(channel->getCurrentSource());
        EXPECT_FLOAT_EQ(channel->getCurrentSource()->getGain(), c.expected);
    }
}

TEST_F(SoundChannelTest, PlayReplacesTheCurrentSourceAtOnce)
{
    const SoundChannelPtr channel = g_sounds.getChannel(1);
    const SoundSourcePtr first = channel->play("long", 2.0f, 1.0f);
    pollAfter(100);
    ASSERT_TRUE(first->isBuffering());
    channel->enqueue("a");

    const SoundSourcePtr second = channel->play("long", 0, 0.5f);
    EXPECT_FALSE(first->isBuffering());
    EXPECT_EQ(channel->getCurrentSource(), second);
    EXPECT_FLOAT_EQ(second->getGain(), 0.5f);

    second->stop();
    pollAfter(100); // the queue is still there: its entry starts
    EXPECT_EQ(current(channel), m_short);
}

TEST_F(SoundChannelTest, PlayRefusedWhenChannelOrAudioIsOff)
{
    const SoundChannelPtr channel = g_sounds.getChannel(1);
    const SoundSourcePtr playing = channel->play("long", 0, 1);
    channel->disable();
    EXPECT_FALSE(playing->isBuffering());
    EXPECT_FALSE(channel->play("long", 0, 1));
    channel->enable();

    const SoundSourcePtr again = channel->play("long", 0, 1);
    // Switching audio off makes play return null, but the channel still holds its earlier source
    // because no poll has run since.
    g_sounds.disableAudio();
    EXPECT_FALSE(channel->play("a", 0, 1));
    EXPECT_EQ(channel->getCurrentSource(), again);
}

TEST_F(SoundChannelTest, StopWithFadeEmptiesTheQueueAndFadesOut)
{
    const SoundChannelPtr channel = g_sounds.getChannel(1);
    channel->enqueue("long");
    channel->enqueue("long");
    pollAfter(100);
    const SoundSourcePtr source = channel->getCurrentSource();
    ASSERT_TRUE(source);
    pollAfter(100);

    // The fade lasts 2 s, so the source still sounds after the first 1000 ms and stops at the
    // second. A further poll leaves the channel empty, which also shows that the queued entries
    // are gone.
    channel->stop(2.0f);
    EXPECT_EQ(source->getFadeState(), SoundSource::FadeOut);
    EXPECT_EQ(channel->getCurrentSource(), source);
    pollAfter(1000);
    EXPECT_TRUE(source->isBuffering());
    pollAfter(1000);
    EXPECT_FALSE(source->isBuffering());
    pollAfter(100);
    EXPECT_FALSE(channel->getCurrentSource());
}

TEST_F(SoundChannelTest, StopWithoutFadeOnAnIdleChannelOnlyEmptiesTheQueue)
{
    const SoundChannelPtr channel = g_sounds.getChannel(1);
    channel->enqueue("a");
    channel->stop(0);
    pollAfter(100);
    EXPECT_FALSE(channel->getCurrentSource());
}

TEST_F(SoundChannelTest, ReenablingResumesWithTheFollowingEntry)
{
    const std::string b = addTone("b.ogg", 1, 2000);
    const SoundChannelPtr channel = g_sounds.getChannel(1);
    channel->enqueue("a");
    channel->enqueue("b");
    pollAfter(100);
    // Either entry may come first, so the test remembers which one did and later expects the
    // other.
    const std::string first = current(channel);
    const SoundSourcePtr source = channel->getCurrentSource();

    channel->setEnabled(false);
    EXPECT_FALSE(channel->getCurrentSource());
    EXPECT_FALSE(source->isBuffering());
    pollAfter(100);
    EXPECT_FALSE(channel->getCurrentSource());

    // Enabling starts the next entry within the call itself, with no poll in between.
    channel->setEnabled(true);
    EXPECT_EQ(current(channel), first == b ? m_short : b);
}

TEST_F(SoundChannelTest, AudioSwitchedOffKeepsTheQueueForLater)
{
    const SoundChannelPtr channel = g_sounds.getChannel(1);
    channel->enqueue("long");
    pollAfter(100);
    const SoundSourcePtr source = channel->getCurrentSource();
    g_sounds.setAudioEnabled(false);
    EXPECT_FALSE(source->isBuffering());
    pollAfter(100);
    EXPECT_FALSE(channel->getCurrentSource());

    g_sounds.setAudioEnabled(true);
    // The entry was cut off, not used up: the poll after switching audio back on starts it again.
    pollAfter(100);
    EXPECT_EQ(current(channel), m_long);
}

TEST_F(SoundChannelTest, UnloadableEntriesAreRetriedEveryPoll)
{
    LogCapture log;
    const SoundChannelPtr channel = g_sounds.getChannel(1);
    channel->enqueue("missing");
    pollAfter(100);
    // A missing file still yields a source, as the failure shows only when the file is loaded.
    // Holding this pointer keeps the old object alive, so the later inequality cannot be upset by
    // a reused address.
    const SoundSourcePtr failed = channel->getCurrentSource();
    ASSERT_TRUE(failed);
    pollAfter(100);
    EXPECT_NE(channel->getCurrentSource(), failed);
    EXPECT_TRUE(channel->getCurrentSource());
    EXPECT_TRUE(log.contains("unable to open file '/missing.ogg'"));
}

TEST_F(SoundChannelTest, SetGainReachesTheCurrentSource)
{
    const SoundChannelPtr channel = g_sounds.getChannel(1);
    channel->enqueue("long", 0, 0.5f);
    channel->update();
    channel->setGain(0.3f);
    // The channel gain replaces the gain of the running source and the entry gain is not applied
    // again: 0.3, not 0.5 * 0.3 = 0.15.
    EXPECT_FLOAT_EQ(channel->getCurrentSource()->getGain(), 0.3f);
    EXPECT_FLOAT_EQ(channel->getGain(), 0.3f);
}

} // namespace
