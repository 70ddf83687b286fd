#pragma once

#include "creature.h"

// A creature the server marks as a monster.
class Monster : public Creature
{
public:
    bool isMonster() override { return true; }
};

using MonsterPtr = stdext::shared_object_ptr<Monster>;
