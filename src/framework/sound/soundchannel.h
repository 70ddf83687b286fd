#pragma once

#include <deque>
#include <string>

#include <framework/lua/luaobject.h>

#include "declarations.h"

// A numbered playlist player: one source at a time, a shuffled queue that
// repeats, its own gain and on/off switch.
class SoundChannel : public LuaObject
{
public:
    explicit SoundChannel(int id) : m_id(id) {}

    // Replaces the current source; null when audio or the channel is off.
    SoundSourcePtr play(const std::string& fileName, float fadeTime = 0.0f, float gain = 1.0f);
    // Empties the queue and stops the current source, fading it out when fadeTime > 0.
    void stop(float fadeTime = 0.0f);
    // Adds an entry (a gain of 0 means 1) and reshuffles the queue; the next update plays.
    void enqueue(const std::string& fileName, float fadeTime = 0.0f, float gain = 1.0f);
    void enable() { setEnabled(true); }
    void disable() { setEnabled(false); }

    void setGain(float gain);
    float getGain() const { return m_gain; }
    void setEnabled(bool enable);
    bool isEnabled() const { return m_enabled; }
    int getId() const { return m_id; }
    const SoundSourcePtr& getCurrentSource() const { return m_currentSource; }

    // Drops a finished source and starts the next entry; run by the manager's poll.
    void update();

private:
    struct QueueEntry
    {
        std::string fileName;
        float fadeTime;
        float gain;
    };

    int m_id;
    std::deque<QueueEntry> m_queue;
    SoundSourcePtr m_currentSource; // released before the queue
    bool m_enabled = true;
    float m_gain = 1.0f;
};
