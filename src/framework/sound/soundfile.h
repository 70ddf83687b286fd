#pragma once

#include <cstdint>
#include <string>

#include <AL/al.h>

#include <framework/core/filestream.h>

#include "declarations.h"

// Decoded samples of one sound file: signed 16-bit little-endian PCM, channels interleaved.
class SoundFile : public stdext::shared_object
{
public:
    explicit SoundFile(FileStreamPtr file) : m_file(std::move(file)) {}
    ~SoundFile() override = default;

    // Opens the file through the resource layer. Throws for unreadable or
    // unknown files; null when the decoder refuses the stream.
    static SoundFilePtr open(const std::string& fileName);

    // Decodes up to byteCount bytes; fewer only at the end of the stream.
    virtual int read(void* destination, int byteCount);
    // Starts over from the first sample.
    virtual void reset() {}

    // The OpenAL format of the samples, or AL_UNDETERMINED when there is none.
    ALenum sampleFormat() const;
    std::string fileName() const;

    int channelCount() const { return m_channelCount; }
    int rate() const { return m_rate; }
    int bitsPerSample() const { return m_bitsPerSample; }
    // Decoded size in bytes; zero or negative when the decoder cannot tell.
    int64_t size() const { return m_size; }

protected:
    FileStreamPtr m_file;
    int m_channelCount = 0;
    int m_rate = 0;
    int m_bitsPerSample = 0;
    int64_t m_size = 0;
};
