#pragma once

#include "item.h"

// Questions that walks over a tile's stack ask of every thing. Item objects,
// most of any stack, answer through Item's own definitions; Item's overrides
// of these are final, so the answers are the virtual ones.
namespace stackthing {

inline ThingType* rawType(Thing& thing)
{
    if(thing.isItemObject())
        return static_cast<Item&>(thing).getRawThingType();
    return thing.getRawThingType();
}

inline bool isCreature(Thing& thing) { return !thing.isItemObject() && thing.isCreature(); }

inline bool isItem(Thing& thing) { return thing.isItemObject() || thing.isItem(); }

} // namespace stackthing
