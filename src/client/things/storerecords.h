#pragma once

#include "luathingcasts.h"

#include <string>

// A category of the in-game store.
struct StoreCategory
{
    std::string name;
    std::string description;
    int state = 0;
    std::string icon;
    std::string parent;
};

// An offer of the store; an entry of the transaction history takes the same form.
struct StoreOffer
{
    int id = 0;
    std::string name;
    std::string description;
    int price = 0;
    int state = 0;
    std::string icon;
};
