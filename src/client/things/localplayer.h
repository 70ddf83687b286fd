#pragma once

#include "player.h"

class LocalPlayer;
using LocalPlayerPtr = stdext::shared_object_ptr<LocalPlayer>;

// The player's own character.
class LocalPlayer : public Player
{
public:
    bool isLocalPlayer() override { return true; }
    void setKnown(bool known) { m_known = known; }
    bool isKnown() const { return m_known; }

private:
    bool m_known = false;
};
