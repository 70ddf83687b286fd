#include "spritepreload.h"

#include "spritemanager.h"

#include <future>

namespace {

std::future<bool> g_spritePreload;

} // namespace

void startSpritePreload(const std::string& file)
{
    g_spritePreload = std::async(std::launch::async, [file] { return g_sprites.loadSpr(file); });
}

void unloadSprites()
{
    if(g_spritePreload.valid())
        g_spritePreload.wait();
    g_sprites.unload();
}
