/*
 * Plays one source at a time for a channel, from direct requests or from a queue that goes round.
 * Both ways go through play, which has g_sounds create and start the source; update notices when
 * it has ended and starts the next entry. The channel's own switch and the manager's must both be
 * on for anything to start.
 */
#include "soundchannel.h"
#include "soundmanager.h"
#include "soundsource.h"

#include <cmath>
#include <random>
#include <utility>

namespace {

std::mt19937& shuffleEngine()
{
    static std::mt19937 engine{std::random_device{}()};
    return engine;
}

} // namespace

SoundSourcePtr SoundChannel::play(const std::string& fileName, float fadeTime, float gain)
{
    if(!g_sounds.isAudioEnabled() || !m_enabled)
        return nullptr;
    if(m_currentSource)
        m_currentSource->stop();
    m_currentSource = g_sounds.play(fileName, fadeTime, gain * m_gain);
    return m_currentSource;
}

void SoundChannel::stop(float fadeTime)
{
    m_queue.clear();
    if(!m_currentSource)
        return;
    if(fadeTime > 0.0f) {
        // A fading source stays current, so update starts nothing beside it and drops it once it
        // has ended.
        m_currentSource->setFading(SoundSource::FadeOut, fadeTime);
    } else {
        m_currentSource->stop();
        m_currentSource = nullptr;
    }
}

void SoundChannel::enqueue(const std::string& fileName, float fadeTime, float gain)
{
    if(gain == 0.0f || std::isnan(gain))
        gain = 1.0f;
    m_queue.push_back(QueueEntry{g_sounds.resolveSoundPath(fileName), fadeTime, gain});

    std::mt19937& engine = shuffleEngine();
    // Fisher-Yates over the whole queue, played entries included: with three entries the picks
    // have 2 * 3 = 6 outcomes, one for each order.
    for(size_t i = 1; i < m_queue.size(); ++i) {
        std::uniform_int_distribution<size_t> pick(0, i);
        std::swap(m_queue[i], m_queue[pick(engine)]);
    }
}

void SoundChannel::update()
{
    if(m_currentSource && !m_currentSource->isBuffering())
        m_currentSource = nullptr;
    if(m_currentSource || m_queue.empty() || !g_sounds.isAudioEnabled() || !m_enabled)
        return;

    QueueEntry entry = m_queue.front();
    m_queue.pop_front();
    // The entry goes back to the end before it plays: A, B, C plays A and leaves B, C, A.
    m_queue.push_back(entry);
    play(entry.fileName, entry.fadeTime, entry.gain);
}

void SoundChannel::setEnabled(bool enable)
{
    if(enable == m_enabled)
        return;
    // Set before update runs, which tests it. The queue survives switching off, so enabling goes
    // on with its front entry.
    m_enabled = enable;
    if(enable) {
        update();
    } else if(m_currentSource) {
        m_currentSource->stop();
        m_currentSource = nullptr;
    }
}

void SoundChannel::setGain(float gain)
{
    if(m_currentSource)
        m_currentSource->setGain(gain);
    m_gain = gain;
}
