#pragma once

// The test world's thing types, from tests/client/gameserver/worldthings.txt
// (the file the scripted game server reads too), written as a thing-type
// file and loaded into g_things.

#include "datwriter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace worldthings {

struct ItemType
{
    std::string name;
    uint16_t id = 0;
    int groundSpeed = -1; // -1: not a ground
    bool stackable = false;
    bool fluid = false;
    bool splash = false;
    bool container = false;
    bool onBottom = false;
    bool onTop = false;
    bool border = false;
    int phases = 1;
    uint32_t colour = 0; // RRGGBB of the example world's drawn sprites
};

struct World
{
    std::vector<ItemType> items;
    int creatures = 1; // type counts, index 0 included
    int effects = 1;
    int missiles = 1;

    // The client id of the named item; throws for an unknown name.
    uint16_t id(const std::string& name) const;
    const ItemType& item(const std::string& name) const;
};

// Throws std::runtime_error on a line it does not understand.
World parse(const std::string& text);
// The file beside the game server.
const World& fixture();
// The entry of one item type (attribute bytes of client version 860 and of
// 755 to 779 alike), its sprites counting up from 1.
datwriter::Entry entryOf(const ItemType& type);
// The thing-type file (client version 860 layout, u32 sprite ids).
std::string datBytes(const World& world);
// Loads the fixture into g_things at client version 860 with feature 18 on.
void install();

} // namespace worldthings
