#pragma once

// Seeds of the parser's fuzz target for what the server says and how it
// steers the client: talk, channels, text messages, VIPs, map marks, feature
// switches, the aware range, extended opcodes, creature marks, the skipped
// bodies, and the store, prey, imbuement, outfit, quest and dialog windows.

#include "worldseeds.h"

#include <string>
#include <vector>

std::vector<std::string> chatSeeds(const WorldSeedState& state);
