#pragma once

#include "player.h"

#include <client/map/map.h>

#include <algorithm>
#include <cstdlib>

// The player the user plays.
class LocalPlayer : public Player
{
public:
    bool isLocalPlayer() override { return true; }

    void setMana(double mana, double maxMana)
    {
        m_mana = mana;
        m_maxMana = maxMana;
    }
    double getMana() const { return m_mana; }
    // The larger of mana and max mana.
    double getMaxMana() const { return std::max(m_mana, m_maxMana); }

    // On the player's floor and within the aware range around it.
    bool hasSight(const Position& position)
    {
        const Position own = getPrewalkingPosition();
        const AwareRange& range = g_map.getAwareRangeValues();
        return own.z == position.z && std::abs(int(own.x) - int(position.x)) <= range.left - 1 &&
               std::abs(int(own.y) - int(position.y)) <= range.top - 1;
    }

private:
    double m_mana = -1;
    double m_maxMana = -1;
};

using LocalPlayerPtr = stdext::shared_object_ptr<LocalPlayer>;
