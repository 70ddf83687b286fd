#pragma once

// The world's records as a game server writes them (things, outfits,
// creatures, tiles and empty-tile runs), over the one server-message writer.
// Which optional fields exist follows the session's features and protocol version
// at the moment of writing; item flags come from the world-things fixture.

#include "servermessagewriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace worldmessages {

struct ItemRecord
{
    uint16_t id = 0;
    int countOrSubType = 1; // written for stackables, fluids and splashes
    std::string shader;
    uint32_t quickLootFlags = 0; // containers with the quick-loot flag byte; 0 writes flag 0
    std::string tooltip;         // written when the reader expects one
    std::vector<std::pair<uint16_t, uint64_t>> customAttributes;
    std::optional<uint8_t> tier;
    struct Timed
    {
        uint8_t charges = 0;
        uint8_t timed = 0;
        uint64_t value = 0;
    };
    std::optional<Timed> timed;
    uint8_t rarity = 0;
    uint8_t upgrade = 0;
};

struct OutfitRecord
{
    int lookType = 1; // 0: lookTypeEx follows
    int lookTypeEx = 0;
    int head = 0, body = 0, legs = 0, feet = 0, addons = 0;
    int mount = 0, wings = 0, aura = 0;
    std::string shader;
    int healthBar = 0, manaBar = 0; // u16 on the wire
};

struct CreatureRecord
{
    uint16_t marker = 97; // 97 new, 98 known
    uint32_t removeId = 0;
    uint32_t id = 0;
    uint8_t kind = 1;     // written from protocol 910
    std::string name;
    uint8_t health = 100;
    std::optional<uint8_t> mana; // feature 122: flag 1 and the value, or flag 0
    uint8_t direction = 2;
    OutfitRecord outfit;
    uint8_t star = 0;
    uint8_t lightIntensity = 0;
    uint8_t lightColor = 0;
    uint16_t speed = 220;
    std::string shader;
    uint8_t skull = 0;
    uint8_t shield = 0;
    uint8_t emblem = 0;
    uint8_t type = 0;
    uint8_t icon = 0;
    uint8_t mark = 255;
    uint8_t unpass = 1;
};

// One item: with its u16 id first unless withoutId.
void item(ServerMessageWriter& w, const ItemRecord& record, bool withTooltip, bool withoutId = false);
void outfit(ServerMessageWriter& w, const OutfitRecord& record, bool headOnly = false);
// The marker, the identity and the record.
void creature(ServerMessageWriter& w, const CreatureRecord& record);
// Marker 99.
void creatureTurn(ServerMessageWriter& w, uint32_t id, uint8_t direction, uint8_t unpass = 1);
// Marker 96.
void staticText(ServerMessageWriter& w, uint8_t color, const std::string& font, const std::string& text);
// The tile's lead fields (features 90 and 13); then its things follow.
void tileStart(ServerMessageWriter& w, uint16_t groundSpeed = 0, uint8_t blocking = 0);
// Ends a tile and empties the count tiles after it (0..255).
void skip(ServerMessageWriter& w, int count);
// A tile of items (each by the reader's map form, without tooltip) and its end.
void tile(ServerMessageWriter& w, const std::vector<ItemRecord>& items, int skipAfter = 0);

} // namespace worldmessages
