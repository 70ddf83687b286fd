#pragma once

// Seeds of the parser's fuzz target for the world: descriptions, strips,
// floor changes, tile changes, creature records and updates, effects, and
// calls of the readers that scripts make.

#include "client/support/worldmessages.h"

#include <functional>
#include <string>
#include <vector>

struct WorldSeedState
{
    // The target's header for a protocol version index, features and state flags.
    std::function<std::string(int versionIndex, const std::vector<int>& features, uint8_t flags)> header;
    std::function<int(int versionIndex)> protocolVersion;
    uint8_t withPlayerAndCreatures = 0; // a local player (id 0x10000000) and creatures 0x10000001 up
    uint8_t readerCalls = 0;
};

std::vector<std::string> worldSeeds(const WorldSeedState& state);

// One seed: the header, then the body written while g_game's version and
// features are as the header says (the records follow them); reset after.
std::string writeSeed(const WorldSeedState& state, int versionIndex, const std::vector<int>& features, uint8_t flags,
                      const std::function<void(ServerMessageWriter&)>& body);
// A test world item by name.
worldmessages::ItemRecord seedItem(const std::string& name, int count = 1);
