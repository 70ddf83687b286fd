/*
 * Names the sound classes ahead of their definitions and gives five of them shared pointer
 * aliases, so that headers can refer to each other's types without including them.
 */
#pragma once

#include <framework/stdext/shared_object.h>

class SoundManager;
class SoundFile;
class OggSoundFile;
class SoundBuffer;
class SoundSource;
class StreamSoundSource;
class CombinedSoundSource;
class SoundChannel;

using SoundFilePtr = stdext::shared_object_ptr<SoundFile>;
using SoundBufferPtr = stdext::shared_object_ptr<SoundBuffer>;
using SoundSourcePtr = stdext::shared_object_ptr<SoundSource>;
using StreamSoundSourcePtr = stdext::shared_object_ptr<StreamSoundSource>;
using SoundChannelPtr = stdext::shared_object_ptr<SoundChannel>;
