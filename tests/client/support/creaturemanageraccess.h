#pragma once

#include <client/map/creaturemanager.h>

// The creature manager as the program starts it, which no clear gives back:
// clear and clearSpawns keep the two loaded flags.
class CreatureManagerAccess
{
public:
    static void reset(CreatureManager& creatures)
    {
        creatures.clearSpawns();
        creatures.clear();
        creatures.m_loaded = false;
        creatures.m_spawnsLoaded = false;
    }
};
