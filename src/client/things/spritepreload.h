#pragma once

#include <string>

// The start-up load of the sprites on a thread of its own, and its end at
// shutdown: the sprites unload only once the load has finished.
void startSpritePreload(const std::string& file);
// Waits for a running preload, then unloads the sprites.
void unloadSprites();
