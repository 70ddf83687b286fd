#pragma once

#include <cstdint>
#include <string>

// The market entry of an item type.
struct MarketData
{
    std::string name;
    int32_t category = 0;
    uint16_t requiredLevel = 0;
    uint16_t restrictVocation = 0;
    uint16_t showAs = 0;
    uint16_t tradeAs = 0;

    bool operator==(const MarketData&) const = default;
};
