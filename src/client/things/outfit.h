#pragma once

#include "qln.h"
#include "thingtype.h"

#include <framework/stdext/point.h>

#include <cstdint>
#include <string>

// How a creature looks: a creature type with its colours, addons and extras,
// or an item or effect standing in for it.
struct Outfit
{
    ThingCategory category = ThingCategoryCreature;
    int32_t type = 128;    // creature type id
    int32_t auxType = 0;   // item id (item look) or effect id (effect look)
    int32_t head = 0;      // palette indices of the four coloured parts
    int32_t body = 0;
    int32_t legs = 0;
    int32_t feet = 0;
    int32_t addons = 0;    // bit i: addon i + 1 worn
    int32_t mount = 0;     // creature type ids, 0 = none; not checked here
    int32_t wings = 0;
    int32_t aura = 0;
    int32_t healthBar = 0; // bar style numbers, 0 = default
    int32_t manaBar = 0;
    std::string shader;
    bool center = false;   // drawn centred (outfit previews); never seen by scripts

    bool operator==(const Outfit&) const = default;

    // Queues the look on the current draw queue (outfitdrawing.cpp): aura,
    // mount, wings and the worn addon rows of the body. dest is the tile's
    // top-left pixel and is moved by the parts that displace the body.
    // animationPhase is the walk phase (0 standing); animate lets the clock
    // drive the phases; preview is set where an outfit is shown on its own.
    // Ids without a thing type draw nothing of their part.
    void draw(Point& dest, Qln::Direction direction, int animationPhase, bool animate, LightSink* lightView,
              bool preview) const;
};

// The script table form. Which optional keys exist depends on the game's
// features at the moment of each conversion. Reading refuses anything but a
// table and leaves fields of disabled features as they were.
int push_luavalue(const Outfit& outfit);
bool luavalue_cast(int index, Outfit& outfit);
