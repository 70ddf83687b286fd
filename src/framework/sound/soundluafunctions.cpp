/*
 * Binds the sound manager and the sound classes to the script engine. Scripts start from g_sounds,
 * whose play and getChannel hand out objects of the classes registered after it.
 */
#include "soundluafunctions.h"
#include "combinedsoundsource.h"
#include "soundchannel.h"
#include "soundmanager.h"
#include "streamsoundsource.h"

#include <framework/lua/luabinder.h>

void registerSoundLuaFunctions()
{
    luabinder::registerSingleton("g_sounds", &g_sounds)
        .method("preload", &SoundManager::preload)
        .method("play", &SoundManager::play)
        .method("getChannel", &SoundManager::getChannel)
        .method("stopAll", &SoundManager::stopAll)
        .method("enableAudio", &SoundManager::enableAudio)
        .method("disableAudio", &SoundManager::disableAudio)
        .method("setAudioEnabled", &SoundManager::setAudioEnabled)
        .method("isAudioEnabled", &SoundManager::isAudioEnabled);

    // No methods are bound here for the three source classes; they are registered as types, two of
    // them with SoundSource as base.
    luabinder::registerClass<SoundSource>();
    luabinder::registerClass<CombinedSoundSource, SoundSource>();
    luabinder::registerClass<StreamSoundSource, SoundSource>();

    // Member pointers carry no C++ default arguments, so the class's defaults for fadeTime and
    // gain do not reach scripts. update is left out, as the manager's poll runs it.
    luabinder::registerClass<SoundChannel>()
        .method("play", &SoundChannel::play)
        .method("stop", &SoundChannel::stop)
        .method("enqueue", &SoundChannel::enqueue)
        .method("enable", &SoundChannel::enable)
        .method("disable", &SoundChannel::disable)
        .method("setGain", &SoundChannel::setGain)
        .method("getGain", &SoundChannel::getGain)
        .method("setEnabled", &SoundChannel::setEnabled)
        .method("isEnabled", &SoundChannel::isEnabled)
        .method("getId", &SoundChannel::getId);
}
