#pragma once

#include "creature.h"

// A creature controlled by a human player.
class Player : public Creature
{
public:
    ~Player() override;

    bool isPlayer() override { return true; }
};

using PlayerPtr = stdext::shared_object_ptr<Player>;
