#pragma once

// Seeds of the parser's fuzz target for the own character, containers,
// inventory, trade, edit windows and the rows that go to the game's responses.

#include "worldseeds.h"

#include <string>
#include <vector>

std::vector<std::string> playerSeeds(const WorldSeedState& state);
