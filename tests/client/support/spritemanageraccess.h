#pragma once

#include <client/things/spritemanager.h>

// The sprite manager as the program starts it, which no unload gives back:
// unload keeps the loaded flag and the sprite sizes.
class SpriteManagerAccess
{
public:
    static void reset(SpriteManager& sprites)
    {
        sprites.unload();
        sprites.setHDMode(false);
        sprites.m_loaded = false;
        sprites.m_spriteSize = 0;
        sprites.m_hdSpriteSize = 0;
    }
};
