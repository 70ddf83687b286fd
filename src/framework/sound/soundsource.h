#pragma once

#include <string>

#include <AL/al.h>

#include <framework/lua/luaobject.h>
#include <framework/stdext/point.h>

#include "declarations.h"

// One OpenAL source playing a preloaded buffer; its gain can fade in or out.
class SoundSource : public LuaObject
{
public:
    enum FadeState { FadeNone = 0, FadeIn = 1, FadeOut = 2 };

    SoundSource();
    ~SoundSource() override;

    SoundSource(const SoundSource&) = delete;
    SoundSource& operator=(const SoundSource&) = delete;

    virtual void play();
    virtual void stop();
    // Anything but stopped counts, also a state OpenAL did not report.
    virtual bool isPlaying();
    // Whether the source still has work to do.
    virtual bool isBuffering() { return isPlaying(); }

    virtual void setLooping(bool looping);
    virtual void setRelative(bool relative);
    virtual void setReferenceDistance(float distance);
    virtual void setGain(float gain);
    virtual void setPitch(float pitch);
    virtual void setPosition(const Point& position);
    virtual void setVelocity(const Point& velocity);
    // Ramps the gain over `time` seconds, from 0 up to the current gain or from it down to a stop.
    virtual void setFading(FadeState state, float time);
    // One fading step; the manager calls it on every poll.
    virtual void update();

    void attachBuffer(const SoundBufferPtr& soundBuffer);

    void setFileName(const std::string& fileName) { m_fileName = fileName; }
    const std::string& getFileName() const { return m_fileName; }
    float getGain() const { return m_gain; }
    FadeState getFadeState() const { return m_fadeState; }
    ALuint getSourceId() const { return m_sourceId; }

protected:
    void updateFading();

    ALuint m_sourceId = 0;

private:
    std::string m_fileName;
    SoundBufferPtr m_buffer;
    FadeState m_fadeState = FadeNone;
    float m_fadeStartTime = 0.0f;
    float m_fadeTime = 0.0f;
    float m_fadeGain = 0.0f;
    float m_gain = 1.0f;
};
