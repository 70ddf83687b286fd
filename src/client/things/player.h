#pragma once

#include "creature.h"

// A creature a human plays.
class Player : public Creature
{
public:
    ~Player() override = default;
    bool isPlayer() override { return true; }
};

using PlayerPtr = stdext::shared_object_ptr<Player>;
