/*
 * Loads PCM samples into an OpenAL buffer, either decoded whole from a SoundFile or handed over as
 * raw bytes. The file variant checks format and size, decodes into a temporary vector and ends in
 * the raw one. An OpenAL context must be current from construction to destruction.
 */
#include "soundbuffer.h"
#include "alerror.h"
#include "soundfile.h"

#include <limits>
#include <vector>

#include <framework/core/logger.h>
#include <framework/stdext/format.h>

SoundBuffer::SoundBuffer()
{
    alGenBuffers(1, &m_bufferId);
}

SoundBuffer::~SoundBuffer()
{
    alDeleteBuffers(1, &m_bufferId);
}

bool SoundBuffer::fill(const SoundFilePtr& soundFile)
{
    const ALenum format = soundFile->sampleFormat();
    if(format == AL_UNDETERMINED) {
        g_logger.error(stdext::format("unable to determine sample format for '%s'", soundFile->fileName()));
        return false;
    }

    const int64_t size = soundFile->size();
    int got = 0;
    std::vector<char> samples;
    // An unknown size (zero or negative) or one beyond int leaves got at 0 and ends in the error
    // below.
    if(size > 0 && size <= std::numeric_limits<int>::max()) {
        samples.resize(size_t(size));
        got = soundFile->read(samples.data(), int(size));
    }
    if(got <= 0) {
        g_logger.error(stdext::format("unable to fill audio buffer data for '%s'", soundFile->fileName()));
        return false;
    }
    // Passes got, not size, so a decode that ends early uploads only the bytes it produced.
    return fill(format, samples.data(), got, soundFile->rate());
}

bool SoundBuffer::fill(ALenum format, const void* data, int byteCount, int rate)
{
    alBufferData(m_bufferId, format, data, byteCount, rate);
    if(const ALenum error = alGetError(); error != AL_NO_ERROR) {
        g_logger.error(stdext::format("unable to fill audio buffer data: %s", alErrorText(error)));
        return false;
    }
    return true;
}
