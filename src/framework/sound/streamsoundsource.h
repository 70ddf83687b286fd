#pragma once

#include <array>

#include "soundsource.h"

// A source that decodes its file piece by piece into four buffers cycled
// through the source's queue; the file may arrive after play is asked for.
class StreamSoundSource : public SoundSource
{
public:
    // Bytes decoded per buffer refill.
    static constexpr int STREAM_FRAGMENT_SIZE = 102400;
    static constexpr int STREAM_BUFFER_COUNT = 4;

    StreamSoundSource();
    ~StreamSoundSource() override;

    void play() override;
    void stop() override;
    bool isBuffering() override { return m_playing; }
    void update() override;

    // Hands over the loaded file; a play asked for meanwhile starts now.
    void attachFile(const SoundFilePtr& file);

    bool isEndOfFile() const { return m_endOfFile; }
    bool isWaitingForFile() const { return m_waitingForFile; }

private:
    bool refillBuffer(ALuint buffer);
    void unqueueAllBuffers();

    SoundFilePtr m_soundFile;
    std::array<SoundBufferPtr, STREAM_BUFFER_COUNT> m_streamBuffers;
    bool m_playing = false;
    bool m_endOfFile = false;
    bool m_waitingForFile = false;
};
