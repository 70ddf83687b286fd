#pragma once

// What the benches' hand readers skip after an item's count: the tier flag
// and tier, the timed flag and its charges, time and value, the rarity and
// the upgrade.
#include <framework/net/inputmessage.h>

inline void skipItemTail(InputMessage& msg)
{
    if(msg.getU8() == 1)
        msg.getU8(); // tier
    if(msg.getU8() == 1) {
        msg.getU8();
        msg.getU8();
        msg.getU64();
    }
    msg.getU8(); // rarity
    msg.getU8(); // upgrade
}
