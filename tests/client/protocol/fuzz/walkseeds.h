#pragma once

// Seeds of the parser's fuzz target for the server's walk refusals, step
// counters and attack cancels.

#include "worldseeds.h"

#include <string>
#include <vector>

std::vector<std::string> walkSeeds(const WorldSeedState& state);
