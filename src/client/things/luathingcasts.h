#pragma once

// Script forms of the game's value types, beside the framework's in
// luavaluecasts.h: whatever raises an event with one of them sees these.

#include "light.h"
#include "marketdata.h"
#include "position.h"

#include <framework/lua/luavaluecasts.h>

struct ActiveImbuement;
struct ImbuementData;
struct StoreCategory;
struct StoreOffer;

// {x, y, z}; the invalid position is nil. A table reads its fields (a missing
// one as 0) over the invalid position; any other value is refused.
int push_luavalue(const Position& position);
bool luavalue_cast(int index, Position& position);

// {color, intensity}; scripts never pass a light in.
int push_luavalue(const Light& light);

// {category, name, requiredLevel, restrictVocation, showAs, tradeAs}; a result only.
int push_luavalue(const MarketData& data);

// A table with the fields by name; "sources" is a list of {item, description}
// tables (no "item" for a source without one). A result only.
int push_luavalue(const ImbuementData& data);
// {imbuement, first, second}.
int push_luavalue(const ActiveImbuement& slot);

// Tables with the fields by name; results only.
int push_luavalue(const StoreCategory& category);
int push_luavalue(const StoreOffer& offer);
