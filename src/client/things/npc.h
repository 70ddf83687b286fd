#pragma once

#include "creature.h"

// A creature the server marks as a non-player character.
class Npc : public Creature
{
public:
    bool isNpc() override { return true; }
};

using NpcPtr = stdext::shared_object_ptr<Npc>;
