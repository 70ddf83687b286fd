#include "luaobject.h"
#include "luainterface.h"

#include <framework/stdext/demangle.h>

#include <typeindex>
#include <unordered_map>

LuaObject::~LuaObject()
{
    releaseFieldsTable();
}

void LuaObject::releaseFieldsTable()
{
    if(m_fieldsTableRef >= 0)
        luaInterface.releaseRef(m_fieldsTableRef);
    m_fieldsTableRef = -1;
}

void LuaObject::setField(const std::string& key)
{
    if(m_fieldsTableRef == -1) {
        luaInterface.newTable();
        m_fieldsTableRef = luaInterface.ref();
    }
    luaInterface.getRef(m_fieldsTableRef);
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
    // Filled lazily and never invalidated: a class missing at its first push stays missing.
    static std::unordered_map<std::type_index, int> metatableRefs;
    const std::type_index type(typeid(*this));
    auto it = metatableRefs.find(type);
    if(it == metatableRefs.end()) {
        luaInterface.getGlobal(getClassName() + "_mt");
        it = metatableRefs.emplace(type, luaInterface.ref()).first;
    }
    luaInterface.getRef(it->second);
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
