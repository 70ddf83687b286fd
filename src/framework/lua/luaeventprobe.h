#pragma once

#include "luainterface.h"

#include <cstdint>
#include <string>

// Whether one object's script event may have a handler. "None" is
// remembered while the Lua state's stamp stays the same (no script ran, no
// table was written through the interface): an event that is most often
// unset then costs a compare. "Maybe" is kept for the object: raising the
// event looks the handler up anyway, and finds nil once it is cleared.
// It follows one object at a time; another object is looked up afresh.
class LuaEventProbe
{
public:
    explicit LuaEventProbe(std::string field) : m_field(std::move(field)) {}

    // False only when raising the event now would find nil.
    bool mayBeSet(const LuaObject& object)
    {
        if(m_object == &object && (m_set || m_stamp == luaInterface.stateStamp()))
            return m_set;
        return lookUp(object);
    }
    const std::string& field() const { return m_field; }
    // The next question looks the handler up again.
    void forget() { m_object = nullptr; }

private:
    bool lookUp(const LuaObject& object);

    std::string m_field;
    const LuaObject* m_object = nullptr;
    uint64_t m_stamp = 0;
    bool m_set = true;
};
