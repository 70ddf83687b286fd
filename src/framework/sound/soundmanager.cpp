/*
 * Owns the OpenAL device and context and keeps track of what plays in them. play builds a source
 * on a preloaded buffer, or a streaming one whose file is opened through g_asyncDispatcher; poll
 * later attaches the opened file, updates the active sources, drops the finished ones and lets the
 * channels start their next entry. OpenAL calls act on the current context, so methods that touch
 * sources or buffers make this one current first. init comes before playback, and terminate
 * releases the sound objects before the context and the context before the device.
 */
#include "soundmanager.h"
#include "alerror.h"
#include "audiolibrarylog.h"
#include "soundbuffer.h"
#include "soundchannel.h"
#include "soundfile.h"
#include "streamsoundsource.h"

#include <exception>

#include <framework/core/asyncdispatcher.h>
#include <framework/core/clock.h>
#include <framework/stdext/globalorder.h>
#include <framework/core/logger.h>
#include <framework/core/resourcemanager.h>
#include <framework/core/stats.h>
#include <framework/stdext/format.h>

VK_GLOBAL(Sounds) SoundManager g_sounds;

namespace {

const std::string SOUND_FILE_TYPE = "ogg";

SoundManager::AudioOutput openDefaultOutput()
{
    quietAudioLibraries();
    return SoundManager::AudioOutput{alcOpenDevice(nullptr), {}};
}

// The name OpenAL gives its default device, for the user.
std::string defaultDeviceName()
{
    const ALCchar* name = alcGetString(nullptr, ALC_DEFAULT_DEVICE_SPECIFIER);
    return name && *name ? name : "default";
}

} // namespace

void SoundManager::init()
{
    AudioOutput output = m_openOutput ? m_openOutput() : openDefaultOutput();
    m_audioDevice = output.device;
    if(!m_audioDevice) {
        // Not an error: a machine without a sound card plays the game silent.
        g_logger.warning(stdext::format("unable to open audio device '%s' (the system's default): the game runs silent",
                                        defaultDeviceName()));
        // Both handles stay null, so isAudioEnabled answers false and makeContextCurrent does
        // nothing.
        return;
    }

    // OpenAL expects the attribute list to end in 0: {ALC_FREQUENCY, 44100} gets one appended,
    // while an empty list is passed as null and means the defaults.
    if(!output.contextAttributes.empty() && output.contextAttributes.back() != 0)
        output.contextAttributes.push_back(0);
    m_audioContext = alcCreateContext(m_audioDevice, output.contextAttributes.empty() ? nullptr : output.contextAttributes.data());
    if(!m_audioContext) {
        g_logger.error(stdext::format("unable to create audio context: %s", alcErrorText(m_audioDevice)));
        return;
    }

    if(alcMakeContextCurrent(m_audioContext) != ALC_TRUE)
        g_logger.error(stdext::format("unable to make context current: %s", alcErrorText(m_audioDevice)));
}

void SoundManager::terminate()
{
    makeContextCurrent();

    // Waits for every load, so that none is still opening a file when the rest is torn down.
    for(auto& [source, load] : m_streamLoads)
        load.wait();
    m_streamLoads.clear();

    // Released while the context is still current, as OpenAL objects such as a buffer's are
    // deleted along with their owners.
    m_activeSources.clear();
    m_preloadedBuffers.clear();
    m_channelMap.clear();

    m_audioEnabled = false;

    // A context must not be current when it is destroyed, and must be gone before its device is
    // closed.
    alcMakeContextCurrent(nullptr);
    if(m_audioContext) {
        alcDestroyContext(m_audioContext);
        m_audioContext = nullptr;
    }
    if(m_audioDevice) {
        alcCloseDevice(m_audioDevice);
        m_audioDevice = nullptr;
    }
}

void SoundManager::poll()
{
    StatsScopeTimer timer(StatsProcessing, "PollSounds");

    const int64_t now = g_clock.millis();
    // Calls that come sooner than the period return at once, before any OpenAL work.
    if(now - m_lastPollMillis < POLL_PERIOD_MILLIS)
        return;
    m_lastPollMillis = now;

    makeContextCurrent();

    // Empties the map: get waits for a load still running, then the source receives its file or,
    // after a null or an exception, is stopped.
    for(auto it = m_streamLoads.begin(); it != m_streamLoads.end(); it = m_streamLoads.erase(it)) {
        SoundFilePtr file;
        try {
            file = it->second.get();
        } catch(...) {
            // the load never ran: the worker was shut down
        }
        if(file)
            it->first->attachFile(file);
        else
            it->first->stop();
    }

    // Comes after the loads, so a source whose file has just arrived is updated with it in the
    // same round.
    for(auto it = m_activeSources.begin(); it != m_activeSources.end();) {
        (*it)->update();
        if(!(*it)->isBuffering())
            it = m_activeSources.erase(it);
        else
            ++it;
    }

    // Kept out of the loop above, since a channel's update may call play, which appends to
    // m_activeSources and could invalidate the iterator.
    for(auto& [id, channel] : m_channelMap)
        channel->update();

    if(m_audioContext)
        alcProcessContext(m_audioContext);
}

void SoundManager::preload(const std::string& fileName)
{
    const std::string path = resolveSoundPath(fileName);
    if(m_preloadedBuffers.contains(path))
        return;

    makeContextCurrent();
    // open throws for an unreadable or unknown file; nothing catches it here, so it reaches the
    // caller of preload.
    const SoundFilePtr file = SoundFile::open(path);
    // A size of zero or less means the decoder cannot tell: such a file is streamed.
    if(!file || file->size() <= 0 || file->size() > PRELOAD_LIMIT)
        return;

    auto buffer = stdext::make_shared_object<SoundBuffer>();
    // A failed fill stores nothing, and play then streams the file instead.
    if(buffer->fill(file))
        m_preloadedBuffers[path] = buffer;
}

SoundSourcePtr SoundManager::play(const std::string& fileName, float fadeTime, float gain)
{
    if(!m_audioEnabled)
        return nullptr;

    makeContextCurrent();
    const std::string path = resolveSoundPath(fileName);

    SoundSourcePtr source = createSoundSource(path);
    if(!source) {
        g_logger.error(stdext::format("unable to play '%s'", path));
        return nullptr;
    }

    source->setFileName(path);
    source->setRelative(true);
    source->setGain(gain);
    if(fadeTime > 0.0f)
        source->setFading(SoundSource::FadeIn, fadeTime);

    // Without a context OpenAL reports nothing, so a started source would never
    // count as finished: it is handed out but not started.
    if(!m_audioContext)
        return source;

    // A streamed source is started before its file is there; a later poll attaches it.
    source->play();
    m_activeSources.push_back(source);
    return source;
}

SoundSourcePtr SoundManager::createSoundSource(const std::string& fileName)
{
    try {
        // The key is the path from resolveSoundPath, in preload as in play. Sources playing the
        // same file share one decoded buffer.
        if(auto it = m_preloadedBuffers.find(fileName); it != m_preloadedBuffers.end()) {
            auto source = stdext::make_shared_object<SoundSource>();
            source->attachBuffer(it->second);
            return source;
        }

        auto source = stdext::make_shared_object<StreamSoundSource>();
        // The map holds the source until poll collects its file. The name is captured by copy
        // because the task may outlive this call, and a failed open becomes null inside the task.
        m_streamLoads[source] = g_asyncDispatcher.schedule([fileName]() -> SoundFilePtr {
            try {
                return SoundFile::open(fileName);
            } catch(const std::exception& e) {
                g_logger.error(e.what());
                return nullptr;
            }
        });
        return source;
    } catch(const std::exception& e) {
        g_logger.error(stdext::format("failed to load sound source: '%s'", e.what()));
        return nullptr;
    }
}

SoundChannelPtr SoundManager::getChannel(int id)
{
    makeContextCurrent();
    // A new id inserts a null entry, which is filled at once; later calls return that same channel
    // until terminate.
    SoundChannelPtr& channel = m_channelMap[id];
    if(!channel)
        channel = stdext::make_shared_object<SoundChannel>(id);
    return channel;
}

void SoundManager::stopAll()
{
    makeContextCurrent();
    for(const SoundSourcePtr& source : m_activeSources)
        source->stop();
    // Also empties the queues, so the next poll does not start their next entries.
    for(auto& [id, channel] : m_channelMap)
        channel->stop(0.0f);
}

void SoundManager::setAudioEnabled(bool enable)
{
    if(enable == m_audioEnabled)
        return;
    m_audioEnabled = enable;
    // The channels' queues are left as they are: their update waits for isAudioEnabled, so they go
    // on once audio is back.
    if(!enable) {
        makeContextCurrent();
        for(const SoundSourcePtr& source : m_activeSources)
            source->stop();
    }
}

void SoundManager::enableAudio()
{
    m_audioEnabled = true;
}

bool SoundManager::isAudioEnabled() const
{
    // Stricter than the flag that play tests: without a context play still returns a source, but
    // an unstarted one.
    return m_audioDevice && m_audioContext && m_audioEnabled;
}

std::string SoundManager::resolveSoundPath(const std::string& fileName)
{
    return g_resources.resolvePath(g_resources.guessFilePath(fileName, SOUND_FILE_TYPE));
}

void SoundManager::makeContextCurrent()
{
    if(m_audioContext)
        alcMakeContextCurrent(m_audioContext);
}
