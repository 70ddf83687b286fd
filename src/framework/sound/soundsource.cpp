/*
 * Wraps one OpenAL source from creation to deletion. The gain is kept in the object as well as in
 * OpenAL, because fades compute from it. A fade is recorded when asked for and advances only
 * through update, which derives the gain from the time passed. A finished fade-out goes through
 * the virtual stop, so a derived source ends in its own way.
 */
#include "soundsource.h"
#include "soundbuffer.h"

#include <algorithm>

#include <framework/core/clock.h>

namespace {

// Seconds since program start, from whole milliseconds.
float fadeClock()
{
    return float(g_clock.realMillis()) * 0.001f;
}

} // namespace

SoundSource::SoundSource()
{
    alGenSources(1, &m_sourceId);
    alSourcef(m_sourceId, AL_REFERENCE_DISTANCE, 128.0f);
}

SoundSource::~SoundSource()
{
    if(m_sourceId != 0) {
        SoundSource::stop();
        alDeleteSources(1, &m_sourceId);
    }
}

void SoundSource::play()
{
    alSourcePlay(m_sourceId);
}

void SoundSource::stop()
{
    // OpenAL refuses to change the buffer of a playing source, so the stop comes first.
    alSourceStop(m_sourceId);
    if(m_buffer) {
        alSourcei(m_sourceId, AL_BUFFER, 0);
        m_buffer = nullptr;
    }
}

bool SoundSource::isPlaying()
{
    // A source that was never started reports the initial state and so counts as playing.
    ALint state = AL_PLAYING;
    alGetSourcei(m_sourceId, AL_SOURCE_STATE, &state);
    return state != AL_STOPPED;
}

void SoundSource::setLooping(bool looping)
{
    alSourcei(m_sourceId, AL_LOOPING, looping ? 1 : 0);
}

void SoundSource::setRelative(bool relative)
{
    alSourcei(m_sourceId, AL_SOURCE_RELATIVE, relative ? 1 : 0);
}

void SoundSource::setReferenceDistance(float distance)
{
    alSourcef(m_sourceId, AL_REFERENCE_DISTANCE, distance);
}

void SoundSource::setGain(float gain)
{
    alSourcef(m_sourceId, AL_GAIN, gain);
    m_gain = gain;
}

void SoundSource::setPitch(float pitch)
{
    alSourcef(m_sourceId, AL_PITCH, pitch);
}

void SoundSource::setPosition(const Point& position)
{
    alSource3f(m_sourceId, AL_POSITION, float(position.x), float(position.y), 0.0f);
}

void SoundSource::setVelocity(const Point& velocity)
{
    alSource3f(m_sourceId, AL_VELOCITY, float(velocity.x), float(velocity.y), 0.0f);
}

void SoundSource::setFading(FadeState state, float time)
{
    float now = fadeClock();
    if(m_fadeState != FadeNone) {
        // Progress of the running fade; one that ran past its end counts as complete.
        const float progress = m_fadeTime > 0.0f ? std::clamp((now - m_fadeStartTime) / m_fadeTime, 0.0f, 1.0f) : 1.0f;
        now -= (m_fadeState == FadeIn ? 1.0f - progress : progress) * time;
    }
    m_fadeStartTime = now;
    m_fadeGain = m_gain;
    m_fadeTime = time;
    m_fadeState = state;
    if(state == FadeIn)
        setGain(0.0f);
}

void SoundSource::update()
{
    updateFading();
}

void SoundSource::updateFading()
{
    const float elapsed = fadeClock() - m_fadeStartTime;
    if(m_fadeState == FadeIn) {
        if(elapsed >= m_fadeTime)
            m_fadeState = FadeNone;
        else
            setGain(elapsed / m_fadeTime * m_fadeGain);
    } else if(m_fadeState == FadeOut) {
        if(elapsed >= m_fadeTime) {
            setGain(m_fadeGain);
            stop();
            m_fadeState = FadeNone;
        } else {
            // A fade from 0.8 over 2 seconds stands at (2 - 0.5) / 2 * 0.8 = 0.6 after half a
            // second.
            setGain((m_fadeTime - elapsed) / m_fadeTime * m_fadeGain);
        }
    }
}

void SoundSource::attachBuffer(const SoundBufferPtr& soundBuffer)
{
    // The pointer must not be null. OpenAL knows the buffer by number only, so the pointer kept
    // here holds the object while the source uses it.
    alSourcei(m_sourceId, AL_BUFFER, ALint(soundBuffer->bufferId()));
    m_buffer = soundBuffer;
}
