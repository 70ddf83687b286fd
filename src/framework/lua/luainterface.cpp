/*
 * Runs the Lua state and lets C++ objects act as Lua userdata. init builds the state and the root
 * class, registerClass makes the tables of a class, and pushObject wraps a counted object whose
 * metatable sends reads, writes, comparison and collection back here. Script code is entered
 * through protectedCall, on which safeCall builds a form that reports failures and carries on.
 * Wrappers that write tables or run script raise m_stateStamp, which dates the remembered missing
 * fields. References dropped on other threads wait in a locked list until the Lua thread frees
 * them.
 */
#include "luainterface.h"

#include <framework/stdext/globalorder.h>
#include <framework/stdext/report.h>

#include <lua.hpp>

#include <cxxabi.h>

#include <cstring>

extern "C" int luaopen_bit32(lua_State* L);

namespace {

// Key of the mark that the metatables of objects carry, telling object
// userdata from any other userdata a script may pass.
char objectMetatableMark;

} // namespace

// Built before, and gone after, every global that may hold script-visible objects.
VK_GLOBAL(LuaInterface) LuaInterface luaInterface;

void LuaInterface::init()
{
    // The thread that calls init becomes the Lua thread, the one on which releaseRef may free a
    // reference at once.
    m_luaThread.store(std::this_thread::get_id());
    createLuaState();

    // The main thread's environment is the global table. ref takes that table off the stack, so
    // the pop that follows removes the thread.
    pushThread();
    getEnv();
    m_globalEnvironmentRef = ref();
    pop();

    registerClass<LuaObject, LuaObject>();
    // Cuts the arguments down to the first one, the object: with 3 arguments pop(2) leaves it
    // alone on the stack, and with none a nil is pushed so that pop(0) has something to keep. A
    // nil or a value that is no object ends in the exception.
    auto self = [](LuaInterface* lua) {
        if(lua->stackSize() == 0)
            lua->pushNil();
        lua->pop(lua->stackSize() - 1);
        LuaObjectPtr obj = lua->popValue<LuaObjectPtr>();
        if(!obj)
            throw LuaException("failed to call a member function because the passed object is nil", -1);
        return obj;
    };
    bindSingletonFunction("LuaObject", "getUseCount", [self](LuaInterface* lua) {
        // Without the reference this call holds: the same count a bound member call gives.
        return push_luavalue(self(lua)->getUseCount() - 1);
    });
    bindSingletonFunction("LuaObject", "getClassName", [self](LuaInterface* lua) {
        return push_luavalue(self(lua)->getClassName());
    });
    // Unlike the two functions above, this one takes the last argument and answers nil for a
    // missing object where they throw.
    bindSingletonFunction("LuaObject", "getFieldsTable", [](LuaInterface* lua) {
        LuaObjectPtr obj = lua->stackSize() > 0 ? lua->popObject() : nullptr;
        if(obj)
            obj->pushFieldsTable();
        else
            lua->pushNil();
        return 1;
    });
}

void LuaInterface::createLuaState()
{
    lua_State* L = luaL_newstate();
    if(!L)
        stdext::report_fatal("Unable to create lua state");
    {
        // releaseRef reads m_luaState under this mutex from other threads, so the pointer is
        // changed under it as well.
        std::lock_guard lock(m_pendingRefsMutex);
        m_luaState = L;
    }
    // The cached address belongs to a table of an earlier state. A table of the new state could
    // land on the same address and pass for an object metatable.
    m_lastObjectMetatable = nullptr;

    luaL_openlibs(L);

    // bit32 gives back its table only; record it as a loaded module and a global.
    getGlobal("package");
    getField("loaded");
    luaopen_bit32(L);
    // The stack is now package, loaded, bit32 and this copy, so index -3 below means loaded. The
    // copy goes into loaded, the other bit32 into the global, and pop(2) clears the rest.
    pushValue(-1);
    setField("bit32", -3);
    setGlobal("bit32");
    pop(2);

    // The second table is the metatable of the first. Its "v" mode makes the values weak, so an
    // entry made by weakRef does not keep its value alive.
    newTable();
    newTable();
    pushString("v");
    setField("__mode");
    setMetatable();
    m_weakTableRef = ref();

    getGlobal("package");
    getField("loaders");
    pushCFunction(&LuaInterface::luaScriptLoader);
    // The stock library fills loaders 1 to 4, so slot 5 adds this loader behind them and require
    // tries it last.
    rawSeti(5);
    pop(2);

    // These replace the stock functions of the same names, so they have to come after
    // luaL_openlibs, which would put the stock ones back.
    pushCFunction(&LuaInterface::luaScriptDofile);
    setGlobal("dofile");
    pushCFunction(&LuaInterface::luaScriptDofiles);
    setGlobal("dofiles");
    pushCFunction(&LuaInterface::luaScriptLoadfile);
    setGlobal("loadfile");
    installScriptLoaders();
}

void LuaInterface::terminate()
{
    if(!m_luaState)
        return;
    // Finalizers run while closing and still reach the state through this interface.
    ++m_stateStamp;
    lua_close(m_luaState);
    // The entries hold registry references that died with the state, and m_lastClass points into
    // this map, so the map and both cached pointers go together.
    m_classes.clear();
    m_lastClassType = nullptr;
    m_lastClass = nullptr;
    // Once the pointer is null, releaseRef drops what other threads hand in. The waiting
    // references are forgotten without unref, because their registry is gone.
    std::lock_guard lock(m_pendingRefsMutex);
    m_luaState = nullptr;
    m_lastObjectMetatable = nullptr;
    m_pendingRefs.clear();
    m_hasPendingRefs = false;
}

void LuaInterface::collectGarbage()
{
    // A finalizer run by the collection may drop an object whose destruction asks for a collection
    // again. The flag turns that inner call into a no-op.
    static bool collecting = false;
    if(collecting || !m_luaState)
        return;
    collecting = true;
    releasePendingRefs();
    // The first pass runs the finalizers of dead userdata. The second frees the userdata blocks
    // and what those finalizers let go.
    for(int i = 0; i < 2; ++i)
        lua_gc(m_luaState, LUA_GCCOLLECT, 0);
    collecting = false;
}

// ---- registration and the object model ----

void LuaInterface::registerSingletonClass(const std::string& className)
{
    newTable();
    setGlobal(className);
}

// Finds the entry for the object's dynamic type, creating it at first sight with -1 for a
// metatable not yet known. Runs of objects of one type skip the map by comparing type_info
// addresses. Equal addresses mean the same type, and unequal ones merely fall through to the map,
// which compares properly.
LuaInterface::ClassEntry& LuaInterface::classEntry(const LuaObject& object)
{
    const std::type_info& type = typeid(object);
    if(&type == m_lastClassType)
        return *m_lastClass;
    auto it = m_classes.find(std::type_index(type));
    if(it == m_classes.end())
        it = m_classes.emplace(std::type_index(type), ClassEntry{object.getClassName(), -1, {}}).first;
    m_lastClassType = &type;
    m_lastClass = &it->second;
    return it->second;
}

// Leaves one value on the stack on each path: the metatable, or nil for a class that is not bound,
// which the caller has to check for. ref pops what it stores, hence the extra copy before it.
void LuaInterface::pushClassMetatable(const LuaObject& object)
{
    ClassEntry& entry = classEntry(object);
    if(entry.metatableRef != -1) {
        getRef(entry.metatableRef);
        return;
    }
    getGlobal(entry.name + "_mt");
    if(isNil())
        return; // not bound yet: looked up again at the next push
    pushValue(-1);
    entry.metatableRef = ref();
}

// Only the references go. The entries and their remembered missing fields stay, since the stamp
// decides whether those still count.
void LuaInterface::dropClassMetatables()
{
    for(auto& [type, entry] : m_classes) {
        if(entry.metatableRef != -1)
            unref(entry.metatableRef);
        entry.metatableRef = -1;
    }
}

// Makes three globals: for a class named Item they are Item with the methods, Item_fieldmethods
// with the get_ and set_ accessors, and Item_mt, the metatable of its userdata. The base class has
// to be registered first. Otherwise its global is nil, no __index gets stored and the class
// inherits nothing.
void LuaInterface::registerClass(const std::string& className, const std::string& baseClass)
{
    // A class registered again gets a new metatable: the cached ones may be stale.
    dropClassMetatables();
    newTable();
    pushValue(-1);
    setGlobal(className);
    const int klass = stackSize();

    newTable();
    pushValue(-1);
    setGlobal(className + "_fieldmethods");
    const int fieldMethods = stackSize();

    newTable();
    pushValue(-1);
    setGlobal(className + "_mt");
    const int metatable = stackSize();

    pushCFunction(&LuaInterface::objectIndexEntry);
    setField("__index", metatable);
    pushCFunction(&LuaInterface::objectNewIndexEntry);
    setField("__newindex", metatable);
    pushCFunction(&LuaInterface::objectEqEntry);
    setField("__eq", metatable);
    pushCFunction(&LuaInterface::objectCollectEntry);
    setField("__gc", metatable);
    // The metatable carries both tables itself, so a lookup starting from a userdata reaches them
    // without knowing the class name.
    pushValue(klass);
    setField("methods", metatable);
    pushValue(fieldMethods);
    setField("fieldmethods", metatable);
    // The key is the address of a C++ variable, which a script cannot spell. toObjectPointer looks
    // for it before it treats a block as an object pointer.
    lua_pushlightuserdata(m_luaState, &objectMetatableMark);
    pushBoolean(true);
    rawSet(metatable);
    pushValue(metatable);
    luaL_ref(m_luaState, LUA_REGISTRYINDEX); // kept for the state's life (see m_lastObjectMetatable)

    // LuaObject is the root and is registered with itself as base. Linking it would make a lookup
    // of a missing name circle forever in its own __index.
    if(!className.empty() && className != "LuaObject") {
        newTable();
        getGlobal(baseClass);
        setField("__index");
        setMetatable(klass);

        newTable();
        getGlobal(baseClass + "_fieldmethods");
        setField("__index");
        setMetatable(fieldMethods);
    }
    pop(3);
}

// The global has to hold a table already, such as one made by registerClass or
// registerSingletonClass, because storing a field in nil raises a Lua error.
void LuaInterface::bindSingletonFunction(const std::string& global, const std::string& field, const LuaBoundFunction& function)
{
    getGlobal(global);
    pushBoundFunction(function);
    setField(field);
    pop();
}

void LuaInterface::bindGlobalFunction(const std::string& functionName, const LuaBoundFunction& function)
{
    pushBoundFunction(function);
    setGlobal(functionName);
}

void LuaInterface::pushBoundFunction(const LuaBoundFunction& function)
{
    pushBoundBody(function);
}

// The userdata block holds just the object's address, and add_ref gives it a count of its own that
// luaObjectCollect takes back. obj must not be null. Pushing one object twice makes two userdata,
// which is why comparison goes through luaObjectEq.
void LuaInterface::pushObject(const LuaObjectPtr& obj)
{
    auto** block = static_cast<LuaObject**>(newUserdata(sizeof(LuaObject*)));
    *block = obj.get();
    obj->add_ref();
    obj->getMetatable();
    if(isNil())
        stdext::report_fatal("metatable for class '" + obj->getClassName() + "' not found, did you bind the C++ class?");
    // The metatable of a userdata made just now: no table read before changes.
    lua_setmetatable(m_luaState, -2);
}

namespace {

// "get_" or "set_" and the key, cut at its first zero byte as a C string is.
class AccessorKey
{
public:
    AccessorKey(const char* prefix, const char* key)
    {
        const size_t length = std::strlen(key);
        // The 5 is four prefix characters and the closing zero, so keys of up to 59 characters fit
        // the buffer and need no allocation. The prefix must be four characters long, as the copy
        // below takes exactly that many.
        if(length + 5 > sizeof(m_short)) {
            m_long = std::string(prefix) + key;
            m_text = m_long.c_str();
            return;
        }
        std::memcpy(m_short, prefix, 4);
        std::memcpy(m_short + 4, key, length + 1);
        m_text = m_short;
    }
    const char* c_str() const { return m_text; }

private:
    char m_short[64];
    std::string m_long;
    // Points into this object's own m_short or m_long, so a copied AccessorKey would still refer
    // to the text of the one it was copied from.
    const char* m_text;
};

// The key of an object lookup as text: numbers become text, anything else
// (a table, a boolean) the empty text.
const char* lookupKey(lua_State* L, int index)
{
    // Lua turns a number into text in its stack slot, and that slot keeps the text alive. The
    // pointer holds as long as the slot is left alone.
    const char* key = lua_tostring(L, index);
    return key ? key : "";
}

} // namespace

// Answers a read such as obj.name in a fixed order: a get_name accessor, then the object's own
// fields, then the methods of its class and its bases. findObjectField follows the same order
// without running script, so a change to one has to be made in the other.
int LuaInterface::luaObjectIndex(LuaInterface* lua)
{
    lua_State* L = lua->m_luaState;
    lua_settop(L, 2);
    LuaObject* obj = lua->toObjectPointer(1);
    const char* key = lookupKey(L, 2);

    // The userdata's own metatable: a cleared block still finds its class's methods.
    if(!lua_getmetatable(L, 1)) {
        lua_pushnil(L);
        return 1;
    }
    const int metatable = lua_gettop(L);
    lua_getfield(L, metatable, "fieldmethods");
    lua_getfield(L, -1, AccessorKey("get_", key).c_str());
    lua_remove(L, -2);
    if(!lua_isnil(L, -1)) {
        lua_pushvalue(L, 1);
        // safeCall reports a failing accessor and fills in nil, so the script reading the field
        // sees nil and no error.
        return lua->safeCall(1, 1);
    }
    lua_pop(L, 1);

    if(obj)
        obj->pushFieldsTable();
    else
        lua_pushnil(L);
    if(!lua_isnil(L, -1)) {
        lua_getfield(L, -1, key);
        lua_remove(L, -2);
    }
    if(lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_getfield(L, metatable, "methods");
        lua_getfield(L, -1, key);
        lua_remove(L, -2);
    }
    return 1;
}

namespace {

// What lua_getfield finds in the table at `table` and the tables its
// __index fields lead to, read raw: 1 with the value pushed, 0 for nil, -1
// when a function or a value other than a table would decide. Pushes nothing
// unless it answers 1.
int findRaw(lua_State* L, int table, const char* key, size_t length)
{
    lua_pushvalue(L, table);
    // The limit ends a chain of __index tables that leads back to itself. The answer is then -1,
    // which leaves the decision to Lua's own lookup.
    for(int depth = 0; depth < 100; ++depth) {
        if(!lua_istable(L, -1)) {
            lua_pop(L, 1);
            return -1;
        }
        lua_pushlstring(L, key, length);
        lua_rawget(L, -2);
        if(!lua_isnil(L, -1)) {
            lua_remove(L, -2);
            return 1;
        }
        lua_pop(L, 1);
        if(!lua_getmetatable(L, -1)) {
            lua_pop(L, 1);
            return 0;
        }
        lua_pushliteral(L, "__index");
        lua_rawget(L, -2);
        // The first remove drops the metatable, the second the table just searched. What stays on
        // top is the __index value, the next table to search.
        lua_remove(L, -2);
        lua_remove(L, -2);
        if(lua_isnil(L, -1)) {
            lua_pop(L, 1);
            return 0;
        }
    }
    lua_pop(L, 1);
    return -1;
}

int findRaw(lua_State* L, int table, std::string_view key) { return findRaw(L, table, key.data(), key.size()); }

} // namespace

// Present leaves the value on top of the stack. Absent and Computed leave the stack as it was.
// Computed says nothing about the field: the caller has to make the ordinary lookup, which may run
// accessors or metamethods.
LuaInterface::FieldLookup LuaInterface::findObjectField(const LuaObject& object, std::string_view field)
{
    lua_State* L = m_luaState;
    const int top = lua_gettop(L);
    const auto answer = [&](FieldLookup lookup) {
        if(lookup == FieldLookup::Present) {
            lua_replace(L, top + 1);
            lua_settop(L, top + 1);
        } else
            lua_settop(L, top);
        return lookup;
    };
    // The lookup below is the one luaObjectIndex makes, as long as it is the
    // metatable's __index; a field name with a zero byte is left to it too.
    if(field.find('\0') != std::string_view::npos)
        return FieldLookup::Computed;
    pushClassMetatable(object);
    const int metatable = lua_gettop(L);
    if(!lua_istable(L, metatable))
        return answer(FieldLookup::Computed);
    lua_pushliteral(L, "__index");
    lua_rawget(L, metatable);
    const bool ownIndex = lua_tocfunction(L, -1) == &LuaInterface::objectIndexEntry;
    lua_pop(L, 1);
    if(!ownIndex || findRaw(L, metatable, "fieldmethods") != 1)
        return answer(FieldLookup::Computed);
    char getter[64];
    if(field.size() + 4 > sizeof(getter))
        return answer(FieldLookup::Computed);
    std::memcpy(getter, "get_", 4);
    std::memcpy(getter + 4, field.data(), field.size());
    // Only a certain "no getter" lets the raw search go on. A getter that was found has to be
    // called, and an unclear chain has to be resolved by Lua.
    if(findRaw(L, -1, getter, field.size() + 4) != 0)
        return answer(FieldLookup::Computed);

    // -1 means the object has no fields table. With one, a raw miss falls through to the methods,
    // as it does in luaObjectIndex.
    const int fields = object.getFieldsTableRef();
    if(fields != -1) {
        getRef(fields);
        const int found = findRaw(L, -1, field);
        if(found == 1)
            return answer(FieldLookup::Present);
        if(found < 0)
            return answer(FieldLookup::Computed);
    }
    if(findRaw(L, metatable, "methods") != 1)
        return answer(FieldLookup::Computed);
    switch(findRaw(L, -1, field)) {
    case 1:
        return answer(FieldLookup::Present);
    case 0:
        noteAbsent(object, field);
        return answer(FieldLookup::Absent);
    default:
        return answer(FieldLookup::Computed);
    }
}

uint64_t* LuaInterface::absentStamp(const LuaObject& object, std::string_view field)
{
    for(auto& [name, stamp] : classEntry(object).absentFields) {
        if(name == field)
            return &stamp;
    }
    return nullptr;
}

void LuaInterface::noteAbsent(const LuaObject& object, std::string_view field)
{
    // The note is shared by all objects of the class, so it is made only from an object without
    // fields of its own. One with a fields table may differ from its siblings.
    if(object.getFieldsTableRef() != -1)
        return;
    if(uint64_t* stamp = absentStamp(object, field))
        *stamp = m_stateStamp;
    else
        classEntry(object).absentFields.emplace_back(std::string(field), m_stateStamp);
}

// A note holds only while nothing has changed since: one made at stamp 41 counts at 41, but after
// a setField raises the stamp to 42 the answer is false. The next full lookup then renews the same
// entry.
bool LuaInterface::knownAbsent(const LuaObject& object, std::string_view field)
{
    if(object.getFieldsTableRef() != -1)
        return false;
    const uint64_t* stamp = absentStamp(object, field);
    return stamp && *stamp == m_stateStamp;
}

void LuaInterface::pushObjectField(const LuaObject& object, const std::string& field)
{
    switch(findObjectField(object, field)) {
    case FieldLookup::Present:
        return;
    case FieldLookup::Absent:
        pushNil();
        return;
    case FieldLookup::Computed:
        // findObjectField has restored the stack, so -1 is still the object, which the caller must
        // have on top when calling this.
        getField(field, -1);
        return;
    }
}

int LuaInterface::luaObjectNewIndex(LuaInterface* lua)
{
    lua_State* L = lua->m_luaState;
    lua_settop(L, 3);
    LuaObject* obj = lua->toObjectPointer(1);
    // The block is empty once its object has been collected, and a write to it is dropped without
    // an error.
    if(!obj)
        return 0;
    const std::string key = lua->toString(2);

    lua_getmetatable(L, 1);
    lua_getfield(L, -1, "fieldmethods");
    // For obj.width = 5 a set_width accessor is called with the object and 5. Without one, the
    // value is stored under width in the object's own fields.
    lua_getfield(L, -1, AccessorKey("set_", key.c_str()).c_str());
    lua_remove(L, -2);
    lua_remove(L, -2);
    if(!lua_isnil(L, -1)) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 3);
        lua->safeCall(2, 0);
        return 0;
    }
    lua_pop(L, 1);

    lua_pushvalue(L, 3);
    obj->setField(key);
    return 0;
}

int LuaInterface::luaObjectEq(LuaInterface* lua)
{
    bool equal = false;
    if(lua_type(lua->m_luaState, 1) == LUA_TUSERDATA && lua_type(lua->m_luaState, 2) == LUA_TUSERDATA) {
        auto** a = static_cast<LuaObject**>(lua->toUserdata(1));
        auto** b = static_cast<LuaObject**>(lua->toUserdata(2));
        // Compares the objects behind the blocks, not the blocks, which differ from push to push.
        equal = *a == *b;
    }
    lua->pushBoolean(equal);
    return 1;
}

int LuaInterface::luaObjectCollect(LuaInterface* lua)
{
    if(auto** block = static_cast<LuaObject**>(lua->toUserdata(1))) {
        // The block is emptied before the count drops, so a repeated finalizer call does nothing
        // and code run by the object's destruction finds no stale pointer.
        if(LuaObject* obj = std::exchange(*block, nullptr))
            obj->dec_ref();
    }
    return 0;
}

// findObjectField compares a metatable's __index with this function's address. Another function
// put there sends its lookups to the ordinary path.
int LuaInterface::objectIndexEntry(lua_State*) { return guardedCall(&LuaInterface::luaObjectIndex); }
int LuaInterface::objectNewIndexEntry(lua_State*) { return guardedCall(&LuaInterface::luaObjectNewIndex); }
int LuaInterface::objectEqEntry(lua_State*) { return guardedCall(&LuaInterface::luaObjectEq); }
int LuaInterface::objectCollectEntry(lua_State*) { return guardedCall(&LuaInterface::luaObjectCollect); }

// ---- calls and errors ----

void LuaInterface::keepBoundCallError(const char* what)
{
    --m_boundCallDepth;
    ++m_stateStamp;
    // Copied, because the text belongs to an exception that ends with its handler.
    m_boundCallError = what;
}

void LuaInterface::foreignBoundCallError()
{
    --m_boundCallDepth;
    ++m_stateStamp;
    // Lua's own errors arrive here as foreign exceptions: they must go on untouched.
    if(!abi::__cxa_current_exception_type())
        throw;
    stdext::report_fatal("Critical lua error!\nC++ call failed:\n" + getCurrentSource() + "|" + traceback("fatal error", 0));
}

void LuaInterface::raiseBoundCallError()
{
    // The text waited outside the handler; there is one Lua thread. Nothing
    // that needs destroying is left in this frame when the error is raised.
    clearStack();
    pushString("C++ call failed: " + traceback(m_boundCallError, 0));
    m_boundCallError.clear();
    error();
}

std::string LuaInterface::traceback(const std::string& errorMessage, int level)
{
    // Falls back to the plain message when there is no state, or when a script has removed or
    // replaced the debug functions. The stack ends as it began.
    if(!m_luaState)
        return errorMessage;
    getGlobal("debug");
    if(!isTable()) {
        pop();
        return errorMessage;
    }
    getField("traceback");
    remove(-2);
    if(!isFunction()) {
        pop();
        return errorMessage;
    }
    pushString(errorMessage);
    pushInteger(level);
    call(2, 1);
    return popString();
}

int LuaInterface::luaErrorHandler(lua_State*)
{
    LuaInterface& lua = luaInterface;
    std::string error = lua.popString();
    // An error that passes through nested protected calls already has a trace from the innermost
    // one, and a second would only be appended to it.
    if(error.find("stack traceback:") == std::string::npos)
        error = lua.traceback(error, 1);
    lua.pushString(error);
    return 1;
}

// Takes the function and its arguments off the stack and leaves the results, all of them when
// numRets is -1. A failure either fills error and returns 0 or, when error is null, is reported
// and thrown. Success does not touch error, so the caller has to pass it empty.
int LuaInterface::protectedCall(int numArgs, int numRets, const std::shared_ptr<std::string>& error)
{
    releasePendingRefs();

    const int previousStackSize = stackSize();
    // With 2 arguments and a stack of 5 the function is at 3. The handler goes in at 3 and moves
    // it to 4.
    const int functionIndex = previousStackSize - numArgs;
    pushCFunction(&LuaInterface::luaErrorHandler);
    insert(functionIndex);

    // Raised on both sides of the call: fields noted missing before it do not count inside the
    // script, and those noted inside do not count after it.
    ++m_stateStamp;
    const int status = lua_pcall(m_luaState, numArgs, LUA_MULTRET, functionIndex);
    ++m_stateStamp;
    remove(functionIndex);

    if(status == 0) {
        // In that example one result leaves a stack of 3 once the handler is gone, and 2 + 3 - 5 +
        // 1 gives 1.
        int rets = numArgs + stackSize() - previousStackSize + 1;
        if(numRets == -1)
            return rets;
        for(; rets < numRets; ++rets)
            pushNil();
        if(rets > numRets)
            pop(rets - numRets);
        return numRets;
    }

    // Only the message is left where the function was; the frame below stays intact.
    if(error) {
        *error = popString();
        return 0;
    }
    const std::string message = popString();
    stdext::report_error("Lua error: " + message);
    throw LuaException(message, -1);
}

int LuaInterface::safeCall(int numArgs, int numRets)
{
    // base is the stack size below the callee: with a stack of 6 and 2 arguments it is 3, and the
    // callee is at 4. Cutting back to base removes the callee and everything above it.
    const int base = stackSize() - numArgs - 1;
    const int callee = base + 1;
    int rets = 0;
    bool functionCase = false;
    try {
        if(isFunction(callee)) {
            functionCase = true;
            rets = protectedCall(numArgs, -1, m_safeCallError);
            if(!m_safeCallError->empty()) {
                stdext::report_error("protected lua call failed: " + *m_safeCallError);
                m_safeCallError->clear();
                rets = 0;
            } else if(numRets != -1 && rets != numRets)
                throw LuaException("function call didn't return the expected number of results", 0);
        } else if(isTable(callee)) {
            bool handled = false;
            bool failed = false;
            pushNil();
            while(next(callee)) {
                if(!isFunction())
                    throw LuaException("attempt to call a non function", 0);
                // The handler that next pushed is the function for this call. The call uses up its
                // arguments, so each handler gets fresh copies, and the key is left on top for the
                // following next.
                for(int i = 0; i < numArgs; ++i)
                    pushValue(callee + 1 + i);
                const int handlerRets = protectedCall(numArgs, -1, m_safeCallHandlerError);
                if(!m_safeCallHandlerError->empty()) {
                    stdext::report_error("protected lua call failed: " + *m_safeCallHandlerError);
                    m_safeCallHandlerError->clear();
                    failed = true;
                    break;
                }
                // A handler that returns true stops the walk, and the pop takes off the key that
                // next would have needed. False or no result passes on to the next handler.
                if(handlerRets == 1) {
                    if(popBoolean()) {
                        handled = true;
                        pop();
                        break;
                    }
                } else if(handlerRets > 1)
                    throw LuaException("function call didn't return the expected number of results", 0);
            }
            lua_settop(m_luaState, base);
            // A caller that takes a result learns whether some handler returned true. After a
            // failure nothing is pushed, and the padding below supplies nil if one result was
            // asked for.
            if(!failed && (numRets == -1 || numRets == 1)) {
                pushBoolean(handled);
                rets = 1;
            }
        } else if(isNil(callee)) {
            // Calling nil counts as calling nothing, so an unset handler is no error and the
            // caller just gets its nils.
            lua_settop(m_luaState, base);
        } else
            throw LuaException("attempt to call a non function value", 0);
    } catch(const stdext::exception& e) {
        stdext::report_error(std::string("protected lua call failed: ") + e.what());
        // In the function case protectedCall has already removed the function and arguments, and
        // rets matches what is on the stack. The other cases may stop halfway and have to be cut
        // back.
        if(!functionCase) {
            lua_settop(m_luaState, base);
            rets = 0;
        }
    }

    if(numRets != -1) {
        for(; rets < numRets; ++rets)
            pushNil();
    }
    return rets;
}

std::string LuaInterface::getCurrentSource()
{
    lua_Debug ar;
    // Walks outwards from the innermost call, past C functions, to the first level that has script
    // source.
    for(int level = 0; lua_getstack(m_luaState, level, &ar) == 1; ++level) {
        lua_getinfo(m_luaState, "S", &ar);
        if(std::string_view(ar.what) != "C")
            return ar.source;
    }
    return "unknown";
}

// ---- registry and environment ----

int LuaInterface::weakRef()
{
    static int key = 0;
    key = nextWeakRefKey(key);
    // The insert puts the weak table below the value, which is where rawSeti expects it. The value
    // is consumed and the pop removes the table.
    getRef(m_weakTableRef);
    insert(-2);
    rawSeti(key);
    pop();
    return key;
}

// Pushes nil once the value has been collected, so the caller has to check.
void LuaInterface::getWeakRef(int key)
{
    getRef(m_weakTableRef);
    rawGeti(key);
    remove(-2);
}

// A thread's environment is what LUA_GLOBALSINDEX refers to, so getGlobal and setGlobal work on
// the new table from here on.
void LuaInterface::setGlobalEnvironment(int env)
{
    pushThread();
    getRef(env);
    setEnv(-2);
    pop();
}

void LuaInterface::getGlobalField(const std::string& globalKey, const std::string& fieldKey)
{
    getGlobal(globalKey);
    if(!isNil()) {
        getField(fieldKey);
        remove(-2);
    }
}

const char* LuaInterface::typeName(int index)
{
    return lua_typename(m_luaState, lua_type(m_luaState, index));
}

void LuaInterface::releaseRef(int ref)
{
    if(isLuaThread()) {
        if(m_luaState)
            unref(ref);
        return;
    }
    // Only the Lua thread may touch the state, so other threads leave the reference for
    // releasePendingRefs, which protectedCall and collectGarbage run.
    std::lock_guard lock(m_pendingRefsMutex);
    if(!m_luaState)
        return;
    m_pendingRefs.push_back(ref);
    m_hasPendingRefs = true;
}

void LuaInterface::releasePendingRefs()
{
    if(!m_hasPendingRefs.load())
        return;
    std::vector<int> refs;
    {
        std::lock_guard lock(m_pendingRefsMutex);
        // The swap keeps the lock short: the references are freed after it is given up.
        refs.swap(m_pendingRefs);
        m_hasPendingRefs = false;
    }
    if(m_luaState) {
        for(int ref : refs)
            unref(ref);
    }
}

// ---- reading values ----

std::string LuaInterface::toString(int index)
{
    // The length is read as well, so text with zero bytes arrives whole. A value that is neither
    // string nor number gives an empty string.
    size_t len = 0;
    const char* s = lua_tolstring(m_luaState, index, &len);
    return s ? std::string(s, len) : std::string();
}

LuaObjectPtr LuaInterface::toObject(int index)
{
    return LuaObjectPtr(toObjectPointer(index));
}

LuaObject* LuaInterface::toObjectPointer(int index)
{
    if(lua_type(m_luaState, index) != LUA_TUSERDATA || !lua_getmetatable(m_luaState, index))
        return nullptr;
    // The last metatable that proved to carry the mark is remembered by address, which skips the
    // mark lookup for it. This holds because registerClass keeps its metatables in the registry,
    // so such an address is not reused while the state lives.
    const void* metatable = lua_topointer(m_luaState, -1);
    if(metatable != m_lastObjectMetatable) {
        lua_pushlightuserdata(m_luaState, &objectMetatableMark);
        lua_rawget(m_luaState, -2);
        const bool isObject = lua_toboolean(m_luaState, -1);
        lua_pop(m_luaState, 2);
        if(!isObject)
            return nullptr;
        m_lastObjectMetatable = metatable;
    } else {
        lua_pop(m_luaState, 1);
    }
    // Null when the block has been emptied by luaObjectCollect, so callers check even for a
    // genuine object.
    return *static_cast<LuaObject**>(lua_touserdata(m_luaState, index));
}

std::string LuaInterface::popString()
{
    std::string s = toString();
    pop();
    return s;
}

LuaObjectPtr LuaInterface::popObject()
{
    LuaObjectPtr obj = toObject();
    pop();
    return obj;
}

bool LuaInterface::popBoolean()
{
    const bool b = toBoolean();
    pop();
    return b;
}

// ---- stack operations ----

int LuaInterface::stackSize() { return lua_gettop(m_luaState); }
// Lua counts from the top here: n of 1 gives -2, which drops one value, and n of 0 gives -1, which
// drops none.
void LuaInterface::pop(int n) { lua_settop(m_luaState, -n - 1); }
void LuaInterface::setTop(int n) { lua_settop(m_luaState, n); }

void LuaInterface::throwBadCast(int index, const std::string& cppTypeName)
{
    const char* luaType = typeName(index);
    // Cuts the stack back to the value itself before the exception leaves, dropping whatever lies
    // above it.
    setTop(index);
    throw LuaBadValueCastException(luaType, cppTypeName);
}
void LuaInterface::clearStack() { lua_settop(m_luaState, 0); }
void LuaInterface::insert(int index) { lua_insert(m_luaState, index); }
void LuaInterface::remove(int index) { lua_remove(m_luaState, index); }
void LuaInterface::pushNil() { lua_pushnil(m_luaState); }
void LuaInterface::pushBoolean(bool b) { lua_pushboolean(m_luaState, b); }
void LuaInterface::pushInteger(int64_t i) { lua_pushinteger(m_luaState, static_cast<lua_Integer>(i)); }
void LuaInterface::pushNumber(double d) { lua_pushnumber(m_luaState, d); }
void LuaInterface::pushString(const std::string& s) { lua_pushlstring(m_luaState, s.data(), s.size()); }
void LuaInterface::pushValue(int index) { lua_pushvalue(m_luaState, index); }
void LuaInterface::pushThread() { lua_pushthread(m_luaState); }
void LuaInterface::pushCFunction(LuaCFunction f, int n) { lua_pushcclosure(m_luaState, f, n); }
void LuaInterface::newTable() { lua_createtable(m_luaState, 0, 0); }
void LuaInterface::createTable(int narr, int nrec) { lua_createtable(m_luaState, narr, nrec); }
void LuaInterface::getField(const std::string& key, int index) { lua_getfield(m_luaState, index, key.c_str()); }
void LuaInterface::setField(const std::string& key, int index)
{
    // Raised before the write, so it counts even when a __newindex handler ends in an error.
    ++m_stateStamp;
    lua_setfield(m_luaState, index, key.c_str());
}
void LuaInterface::getGlobal(const std::string& key) { lua_getfield(m_luaState, LUA_GLOBALSINDEX, key.c_str()); }
void LuaInterface::setGlobal(const std::string& key)
{
    ++m_stateStamp;
    lua_setfield(m_luaState, LUA_GLOBALSINDEX, key.c_str());
}
void LuaInterface::rawGet(int index) { lua_rawget(m_luaState, index); }
void LuaInterface::rawSet(int index)
{
    ++m_stateStamp;
    lua_rawset(m_luaState, index);
}
void LuaInterface::rawGeti(int n, int index) { lua_rawgeti(m_luaState, index, n); }
void LuaInterface::rawSeti(int n, int index)
{
    ++m_stateStamp;
    lua_rawseti(m_luaState, index, n);
}
void LuaInterface::getRef(int ref) { lua_rawgeti(m_luaState, LUA_REGISTRYINDEX, ref); }
// Pops the value it stores. A nil gives LUA_REFNIL, which is -1, the same number used here for no
// reference.
int LuaInterface::ref() { return luaL_ref(m_luaState, LUA_REGISTRYINDEX); }
void LuaInterface::unref(int ref) { luaL_unref(m_luaState, LUA_REGISTRYINDEX, ref); }
bool LuaInterface::getMetatable(int index) { return lua_getmetatable(m_luaState, index) != 0; }
void LuaInterface::setMetatable(int index)
{
    ++m_stateStamp;
    lua_setmetatable(m_luaState, index);
}
void LuaInterface::getEnv(int index) { lua_getfenv(m_luaState, index); }
void LuaInterface::setEnv(int index)
{
    ++m_stateStamp;
    lua_setfenv(m_luaState, index);
}
int LuaInterface::next(int index) { return lua_next(m_luaState, index); }
void* LuaInterface::newUserdata(int size) { return lua_newuserdata(m_luaState, size); }
bool LuaInterface::isNil(int index) { return lua_isnil(m_luaState, index); }
bool LuaInterface::isBoolean(int index) { return lua_isboolean(m_luaState, index); }
bool LuaInterface::isNumber(int index) { return lua_isnumber(m_luaState, index); }
bool LuaInterface::isString(int index) { return lua_isstring(m_luaState, index); }
bool LuaInterface::isTable(int index) { return lua_istable(m_luaState, index); }
bool LuaInterface::isFunction(int index) { return lua_isfunction(m_luaState, index); }
bool LuaInterface::isCFunction(int index) { return lua_iscfunction(m_luaState, index); }
bool LuaInterface::isUserdata(int index) { return lua_isuserdata(m_luaState, index); }
bool LuaInterface::toBoolean(int index) { return lua_toboolean(m_luaState, index); }
int64_t LuaInterface::toInteger(int index) { return lua_tointeger(m_luaState, index); }
double LuaInterface::toNumber(int index) { return lua_tonumber(m_luaState, index); }
void* LuaInterface::toUserdata(int index) { return lua_touserdata(m_luaState, index); }
void LuaInterface::call(int numArgs, int numRets)
{
    // This call is unprotected: a Lua error goes on to the nearest protected call outside and
    // skips the second raise.
    ++m_stateStamp;
    lua_call(m_luaState, numArgs, numRets);
    ++m_stateStamp;
}
void LuaInterface::error()
{
    lua_error(m_luaState);
    __builtin_unreachable();
}
