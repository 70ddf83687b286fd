#pragma once

#include "declarations.h"

#include <string>

// Base of every class that scripts see. Scripts may attach their own fields
// to an object; they live in a Lua table held by the object.
class LuaObject : public stdext::shared_object
{
public:
    LuaObject() = default;
    LuaObject(const LuaObject&) : stdext::shared_object() {}
    LuaObject& operator=(const LuaObject&) { return *this; }
    ~LuaObject() override;

    // Raises the script event `field` on this object; gives the number of
    // results left on the stack.
    template<int&... ExplicitTypesGoToTheTypedForm, typename... T>
    int callLuaField(const std::string& field, const T&... args);
    // The same, reading the result by Lua truth (false when there is none).
    template<typename R, typename... T>
    R callLuaField(const std::string& field, const T&... args);

    // Stores the value on top of the stack as the field `key` and pops it.
    void setField(const std::string& key);
    bool hasField(const std::string& key);
    // Pushes the metatable of the object's dynamic class (nil when it was never bound).
    void getMetatable();
    // Pushes the fields table, or nil while the object has none.
    void pushFieldsTable();

    int getUseCount() const { return ref_count(); }
    std::string getClassName() const;
    int getFieldsTableRef() const { return m_fieldsTableRef; }
    // Drops the fields table; the object has none afterwards.
    void releaseFieldsTable();

private:

    int m_fieldsTableRef = -1;
};
