#pragma once

#include "soundsource.h"

// Known to scripts by name only; nothing makes one.
class CombinedSoundSource : public SoundSource
{
};
