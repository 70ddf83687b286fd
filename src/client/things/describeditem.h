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
    uint8_t rarityId = 0;
    uint8_t upgradeLevel = 0;
    std::string shader;

    // The fields of a record that sets none, the shader's memory kept.
    void reset()
    {
        clientId = 0;
        countOrSubType = 1;
        quickLootFlags = 0;
        rarityId = 0;
        upgradeLevel = 0;
        shader.clear();
    }
};
