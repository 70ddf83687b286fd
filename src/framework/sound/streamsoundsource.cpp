/*
 * Plays a file in pieces: play fills the queue, and each update takes the played buffers off,
 * decodes the next pieces into them and queues them again. The wish to play is kept apart from
 * OpenAL's own state, which lets a source wait for its file and lets update tell a drained queue
 * from a wanted stop. Without regular updates the sound ends once the queued pieces are used up.
 */
#include "streamsoundsource.h"
#include "alerror.h"
#include "soundbuffer.h"
#include "soundfile.h"

#include <vector>

#include <framework/core/logger.h>
#include <framework/stdext/format.h>

namespace {

// One decode area for every stream; refills all run on the manager's thread.
char* decodeArea()
{
    static std::vector<char> area(StreamSoundSource::STREAM_FRAGMENT_SIZE);
    return area.data();
}

} // namespace

StreamSoundSource::StreamSoundSource()
{
    for(SoundBufferPtr& buffer : m_streamBuffers)
        buffer = stdext::make_shared_object<SoundBuffer>();
}

StreamSoundSource::~StreamSoundSource()
{
    m_playing = false;
    if(!m_waitingForFile) {
        // The buffer objects are released before the base destructor deletes the source, and
        // OpenAL does not delete a buffer that is still queued. A source still waiting for its
        // file has queued nothing.
        SoundSource::stop();
        unqueueAllBuffers();
    }
}

void StreamSoundSource::unqueueAllBuffers()
{
    ALint queued = 0;
    alGetSourcei(m_sourceId, AL_BUFFERS_QUEUED, &queued);
    for(ALint i = 0; i < queued; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_sourceId, 1, &buffer);
    }
}

void StreamSoundSource::play()
{
    m_playing = true;
    if(!m_soundFile) {
        m_waitingForFile = true;
        return;
    }

    ALint queued = 0;
    alGetSourcei(m_sourceId, AL_BUFFERS_QUEUED, &queued);
    // A fresh file of 250000 bytes fills three buffers with 102400, 102400 and 45200 bytes; the
    // short third one ends the loop.
    for(int i = 0; i < STREAM_BUFFER_COUNT - queued; ++i) {
        if(!refillBuffer(m_streamBuffers[size_t(i)]->bufferId()))
            break;
    }
    alSourcePlay(m_sourceId);
}

void StreamSoundSource::stop()
{
    m_playing = false;
    if(m_waitingForFile)
        return;
    SoundSource::stop();
    unqueueAllBuffers();
}

void StreamSoundSource::attachFile(const SoundFilePtr& file)
{
    m_soundFile = file;
    if(m_waitingForFile) {
        // Cleared before play, since refillBuffer does nothing while the flag is set.
        m_waitingForFile = false;
        // A source stopped while it waited stays stopped.
        if(m_playing)
            play();
    }
}

bool StreamSoundSource::refillBuffer(ALuint buffer)
{
    if(m_waitingForFile || !m_soundFile)
        return false;

    const ALenum format = m_soundFile->sampleFormat();
    char* samples = decodeArea();
    const int got = m_soundFile->read(samples, STREAM_FRAGMENT_SIZE);
    if(got < STREAM_FRAGMENT_SIZE)
        m_endOfFile = true;

    if(got > 0) {
        // OpenAL copies the samples, so the shared decode area is free again for the next refill.
        alBufferData(buffer, format, samples, got, m_soundFile->rate());
        if(const ALenum error = alGetError(); error != AL_NO_ERROR)
            g_logger.error(stdext::format("unable to refill audio buffer for '%s': %s", m_soundFile->fileName(), alErrorText(error)));
        alSourceQueueBuffers(m_sourceId, 1, &buffer);
        if(const ALenum error = alGetError(); error != AL_NO_ERROR)
            g_logger.error(stdext::format("unable to queue audio buffer for '%s': %s", m_soundFile->fileName(), alErrorText(error)));
    }
    // False means that no more data follows, not that nothing was queued: a short last piece is
    // queued too.
    return got == STREAM_FRAGMENT_SIZE && !m_endOfFile;
}

void StreamSoundSource::update()
{
    if(m_waitingForFile)
        return;

    // A fade-out that ends here calls stop, which empties the queue and clears m_playing, so the
    // rest of this update finds nothing to do.
    updateFading();

    ALint processed = 0;
    alGetSourcei(m_sourceId, AL_BUFFERS_PROCESSED, &processed);
    for(ALint i = 0; i < processed; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_sourceId, 1, &buffer);
        if(!refillBuffer(buffer))
            break;
    }

    if(isPlaying() || !m_playing)
        return;
    if(m_endOfFile) {
        stop();
        return;
    }
    // Stopped for want of data. The buffers just refilled count as processed
    // while the source stands still, so it restarts whatever this update found.
    g_logger.logFunc(Fw::LogError, "audio buffer underrun", __PRETTY_FUNCTION__);
    play();
}
