#pragma once

#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include <AL/alc.h>

#include "declarations.h"

// The sound system: the OpenAL device and context, a cache of small sounds
// decoded whole, the sources it started, the background loads of streamed
// files and the numbered channels. Used by one thread at a time.
class SoundManager
{
public:
    // Sounds that decode to at most this many bytes may be cached whole.
    static constexpr int64_t PRELOAD_LIMIT = 100000;
    static constexpr int64_t POLL_PERIOD_MILLIS = 100;

    // Where init gets its output from; the default opens the system's default device.
    struct AudioOutput
    {
        ALCdevice* device = nullptr;
        std::vector<ALCint> contextAttributes; // empty: none
    };
    using AudioOutputOpener = std::function<AudioOutput()>;

    void init();
    // Once per processing cycle; does its work at most every POLL_PERIOD_MILLIS.
    void poll();
    void terminate();

    void preload(const std::string& fileName);
    SoundSourcePtr play(const std::string& fileName, float fadeTime = 0.0f, float gain = 1.0f);
    SoundChannelPtr getChannel(int id);
    void stopAll();

    void setAudioEnabled(bool enable);
    void enableAudio();
    void disableAudio() { setAudioEnabled(false); }
    bool isAudioEnabled() const;

    // "name" -> resolved "name.ogg" ("ogg" is appended unless the name has that type).
    std::string resolveSoundPath(const std::string& fileName);

    // Tests hand over a loopback device, or none.
    void setAudioOutputOpener(AudioOutputOpener opener) { m_openOutput = std::move(opener); }

private:
    SoundSourcePtr createSoundSource(const std::string& fileName);
    void makeContextCurrent();

    ALCdevice* m_audioDevice = nullptr;
    ALCcontext* m_audioContext = nullptr;
    std::map<StreamSoundSourcePtr, std::shared_future<SoundFilePtr>> m_streamLoads;
    std::unordered_map<std::string, SoundBufferPtr> m_preloadedBuffers;
    std::vector<SoundSourcePtr> m_activeSources;
    bool m_audioEnabled = true;
    std::unordered_map<int, SoundChannelPtr> m_channelMap;
    int64_t m_lastPollMillis = 0;
    AudioOutputOpener m_openOutput;
};

extern SoundManager g_sounds;
