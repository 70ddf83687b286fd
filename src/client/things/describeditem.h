#pragma once

#include <cstdint>
#include <string>

// The fields of a server's item record that a new item takes: an item made
// from these alone is what the record gives when it carries no tooltip,
// custom attributes, tier or imbuement.
struct DescribedItem
{
    uint16_t clientId = 0;
    uint16_t countOrSubType = 1;
    uint32_t quickLootFlags = 0;
    // The rarity id in the low byte, the upgrade level in the high one: the
    // record's two bytes together, compared with an item's in one test.
    uint16_t rarityAndUpgrade = 0;
    std::string shader;

    uint8_t rarityId() const { return uint8_t(rarityAndUpgrade); }
    uint8_t upgradeLevel() const { return uint8_t(rarityAndUpgrade >> 8); }

    // The fields of a record that sets none, the shader's memory kept.
    void reset()
    {
        clientId = 0;
        countOrSubType = 1;
        quickLootFlags = 0;
        rarityAndUpgrade = 0;
        shader.clear();
    }
};
