#pragma once

// The script API of sound: the g_sounds table and the classes SoundSource,
// CombinedSoundSource, StreamSoundSource and SoundChannel. Registered last,
// once the Lua state exists.
void registerSoundLuaFunctions();
