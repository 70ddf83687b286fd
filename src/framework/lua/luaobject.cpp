/*
 * Keeps the fields that scripts attach to an object in a Lua table, held by a registry reference
 * in the object. The table is made at the first setField, so -1 means no fields yet, and the
 * destructor gives the reference back.
 */
#include "luaobject.h"
#include "luainterface.h"

#include <framework/stdext/demangle.h>


LuaObject::~LuaObject()
{
    releaseFieldsTable();
}

void LuaObject::releaseFieldsTable()
{
    if(m_fieldsTableRef >= 0)
        luaInterface.releaseRef(m_fieldsTableRef);
    // Resetting to -1 keeps a second call, such as the destructor's, from releasing the same
    // reference twice.
    m_fieldsTableRef = -1;
}

void LuaObject::setField(const std::string& key)
{
    if(m_fieldsTableRef == -1) {
        luaInterface.newTable();
        m_fieldsTableRef = luaInterface.ref();
    }
    luaInterface.getRef(m_fieldsTableRef);
    // The value was on top before the table was pushed; this puts the table beneath it, where key
    // -2 expects it.
    luaInterface.insert(-2);
    luaInterface.setField(key, -2);
    luaInterface.pop();
}

bool LuaObject::hasField(const std::string& key)
{
    if(m_fieldsTableRef == -1)
        return false;
    luaInterface.getRef(m_fieldsTableRef);
    luaInterface.getField(key, -1);
    const bool found = !luaInterface.isNil(-1);
    luaInterface.pop(2);
    return found;
}

void LuaObject::getMetatable()
{
    luaInterface.pushClassMetatable(*this);
}

void LuaObject::pushFieldsTable()
{
    if(m_fieldsTableRef == -1)
        luaInterface.pushNil();
    else
        luaInterface.getRef(m_fieldsTableRef);
}

std::string LuaObject::getClassName() const
{
    return stdext::demangle_name(typeid(*this).name());
}
