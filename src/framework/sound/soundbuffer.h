#pragma once

#include <AL/al.h>

#include "declarations.h"

// One OpenAL buffer, generated with the object and deleted with it.
class SoundBuffer : public stdext::shared_object
{
public:
    SoundBuffer();
    ~SoundBuffer() override;

    SoundBuffer(const SoundBuffer&) = delete;
    SoundBuffer& operator=(const SoundBuffer&) = delete;

    // Decodes the whole file into the buffer.
    bool fill(const SoundFilePtr& soundFile);
    bool fill(ALenum format, const void* data, int byteCount, int rate);

    ALuint bufferId() const { return m_bufferId; }

private:
    ALuint m_bufferId = 0;
};
