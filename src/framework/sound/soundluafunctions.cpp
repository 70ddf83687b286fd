#include "soundluafunctions.h"
#include "combinedsoundsource.h"
#include "soundchannel.h"
#include "soundmanager.h"
#include "streamsoundsource.h"

#include <framework/lua/luabinder.h>
#include <framework/lua/luainterface.h>

void registerSoundLuaFunctions()
{
    luaInterface.registerSingletonClass("g_sounds");
    luaInterface.bindSingletonFunction("g_sounds", "preload", &SoundManager::preload, &g_sounds);
    luaInterface.bindSingletonFunction("g_sounds", "play", &SoundManager::play, &g_sounds);
    luaInterface.bindSingletonFunction("g_sounds", "getChannel", &SoundManager::getChannel, &g_sounds);
    luaInterface.bindSingletonFunction("g_sounds", "stopAll", &SoundManager::stopAll, &g_sounds);
    luaInterface.bindSingletonFunction("g_sounds", "enableAudio", &SoundManager::enableAudio, &g_sounds);
    luaInterface.bindSingletonFunction("g_sounds", "disableAudio", &SoundManager::disableAudio, &g_sounds);
    luaInterface.bindSingletonFunction("g_sounds", "setAudioEnabled", &SoundManager::setAudioEnabled, &g_sounds);
    luaInterface.bindSingletonFunction("g_sounds", "isAudioEnabled", &SoundManager::isAudioEnabled, &g_sounds);

    luaInterface.registerClass<SoundSource>();
    luaInterface.registerClass<CombinedSoundSource, SoundSource>();
    luaInterface.registerClass<StreamSoundSource, SoundSource>();

    luaInterface.registerClass<SoundChannel>();
    luaInterface.bindClassMemberFunction<SoundChannel>("play", &SoundChannel::play);
    luaInterface.bindClassMemberFunction<SoundChannel>("stop", &SoundChannel::stop);
    luaInterface.bindClassMemberFunction<SoundChannel>("enqueue", &SoundChannel::enqueue);
    luaInterface.bindClassMemberFunction<SoundChannel>("enable", &SoundChannel::enable);
    luaInterface.bindClassMemberFunction<SoundChannel>("disable", &SoundChannel::disable);
    luaInterface.bindClassMemberFunction<SoundChannel>("setGain", &SoundChannel::setGain);
    luaInterface.bindClassMemberFunction<SoundChannel>("getGain", &SoundChannel::getGain);
    luaInterface.bindClassMemberFunction<SoundChannel>("setEnabled", &SoundChannel::setEnabled);
    luaInterface.bindClassMemberFunction<SoundChannel>("isEnabled", &SoundChannel::isEnabled);
    luaInterface.bindClassMemberFunction<SoundChannel>("getId", &SoundChannel::getId);
}
