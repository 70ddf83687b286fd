/*
 * Hands the kill counters to Lua as a table.
 */
#include "unjustifiedpoints.h"

#include <framework/lua/luainterface.h>

#include <utility>

int push_luavalue(const UnjustifiedPoints& points)
{
    luaInterface.createTable(0, 7);
    const std::pair<const char*, uint8_t> fields[] = {
        {"killsDay", points.killsDay},
        {"killsDayRemaining", points.killsDayRemaining},
        {"killsWeek", points.killsWeek},
        {"killsWeekRemaining", points.killsWeekRemaining},
        {"killsMonth", points.killsMonth},
        {"killsMonthRemaining", points.killsMonthRemaining},
        {"skullTime", points.skullTime},
    };
    // The value goes on the stack first; setField then takes it off, leaving the table on top for
    // the next round.
    for(const auto& [name, value] : fields) {
        push_luavalue(value);
        luaInterface.setField(name);
    }
    // One value, the table, stays on the stack.
    return 1;
}
