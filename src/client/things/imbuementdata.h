#pragma once

#include "item.h"
#include "luathingcasts.h"

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

// One imbuement the server offers for an item, as its window shows it.
struct ImbuementData
{
    uint32_t id = 0;
    std::string name;
    std::string description;
    std::string group;
    uint16_t imageId = 0;
    uint32_t duration = 0;
    bool premiumOnly = false;
    // Each source: an item and its description.
    std::vector<std::tuple<ItemPtr, std::string>> sources;
    uint32_t cost = 0;
    uint8_t successRate = 0;
    uint32_t protectionCost = 0;
};

// An occupied slot of the imbuement window: the imbuement and its two values.
struct ActiveImbuement
{
    ImbuementData imbuement;
    uint32_t first = 0;
    uint32_t second = 0;
};

// The slots by index from 0; a free slot has no entry.
using ActiveImbuements = std::map<int, ActiveImbuement>;
