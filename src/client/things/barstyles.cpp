/*
 * Holds one replaceable lookup function for health bars and one for mana bars and answers style
 * queries through them; until setLookups has run, the queries give null.
 */
#include "barstyle.h"

#include <utility>

namespace {

BarStyles::Lookup& healthLookup()
{
    static BarStyles::Lookup lookup;
    return lookup;
}

BarStyles::Lookup& manaLookup()
{
    static BarStyles::Lookup lookup;
    return lookup;
}

const BarStyle* find(const BarStyles::Lookup& lookup, int number)
{
    // Numbers start at 1; 0 gives no style.
    if(number <= 0 || !lookup)
        return nullptr;
    return lookup(number);
}

} // namespace

namespace BarStyles {

void setLookups(Lookup health, Lookup mana)
{
    healthLookup() = std::move(health);
    manaLookup() = std::move(mana);
}

const BarStyle* health(int number) { return find(healthLookup(), number); }
const BarStyle* mana(int number) { return find(manaLookup(), number); }

} // namespace BarStyles
