#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

// An item a player can pick up, as the item list names it.
struct PickupableItem
{
    std::string name;
    std::string article;
    int32_t clientId = 0;
};

using PickupableItems = std::unordered_map<int32_t, PickupableItem>;

// The pickupable items of an "items.xml" text, by item id. Errors are logged
// and give an empty map.
PickupableItems parsePickupableItems(const std::string& xml);
