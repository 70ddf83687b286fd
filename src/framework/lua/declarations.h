#pragma once

#include <framework/stdext/shared_object.h>

#include <functional>

struct lua_State;

class LuaInterface;
class LuaObject;
class LuaException;
class LuaBadValueCastException;

using LuaCFunction = int (*)(lua_State*);
// The form of every program function that scripts can call: it works on the
// stack of the interface and returns the number of results left on top.
using LuaBoundFunction = std::function<int(LuaInterface*)>;
using LuaCppFunction = LuaBoundFunction;
using LuaObjectPtr = stdext::shared_object_ptr<LuaObject>;
