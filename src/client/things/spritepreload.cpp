#include "spritepreload.h"

#include "spritemanager.h"

#include <future>

namespace {

std::future<bool> g_spritePreload;

} // namespace

void startSpritePreload(const std::string& file)
{
    // The game's features change on this thread while the load runs.
    const bool dontCacheFiles = SpriteManager::gameDontCacheFiles();
    g_spritePreload = std::async(std::launch::async, [file, dontCacheFiles] { return g_sprites.loadSprWith(file, dontCacheFiles); });
}

void unloadSprites()
{
    if(g_spritePreload.valid())
        g_spritePreload.wait();
    g_sprites.unload();
}
