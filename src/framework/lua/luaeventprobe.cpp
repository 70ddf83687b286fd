/*
 * Does the slow half of mayBeSet, caching the answer only when the field is plainly present or
 * absent.
 */
#include "luaeventprobe.h"

bool LuaEventProbe::lookUp(const LuaObject& object)
{
    // Cleared first, so the early returns cache nothing and the next question looks up again.
    m_object = nullptr;
    if(!luaInterface.getLuaState())
        return m_set = true;
    switch(luaInterface.findObjectField(object, m_field)) {
    case LuaInterface::FieldLookup::Present:
        luaInterface.pop();
        m_set = true;
        break;
    case LuaInterface::FieldLookup::Absent:
        m_set = false;
        break;
    case LuaInterface::FieldLookup::Computed:
        // A getter or a script's own lookup decides at each raising.
        return m_set = true;
    }
    m_object = &object;
    m_stamp = luaInterface.stateStamp();
    return m_set;
}
