#pragma once

#include "declarations.h"
#include "luaeventkey.h"
#include "luaexception.h"
#include "luahost.h"
#include "luaobject.h"
#include "luavaluecasts.h"

#include <lua.hpp>
#include <framework/stdext/demangle.h>
#include <framework/stdext/typename.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <tuple>
#include <type_traits>
#include <typeindex>
#include <unordered_map>
#include <utility>
#include <vector>

// A callable that holds nothing: made afresh where it is called, it needs no storage.
template<class F>
inline constexpr bool isStatelessCallable = std::is_empty_v<F> && std::is_default_constructible_v<F>;

// Owner of the program's one Lua state and the only road by which program code touches it.
class LuaInterface
{
public:
    void init();
    void terminate();
    void collectGarbage();

    // Class registration and binding
    void registerSingletonClass(const std::string& className);
    void registerClass(const std::string& className, const std::string& baseClass = "LuaObject");
    template<class C, class B = LuaObject>
    void registerClass() { registerClass(stdext::demangle_type<C>(), stdext::demangle_type<B>()); }
    void bindSingletonFunction(const std::string& global, const std::string& field, const LuaBoundFunction& function);
    void bindGlobalFunction(const std::string& functionName, const LuaBoundFunction& function);
    // Pushes the metatable registered for the class (nil while none is).
    // Looked up once per state and registration, then cached.
    void pushClassMetatable(const LuaObject& object);
    // The object's class name as getClassName gives it, made once per class.
    const std::string& className(const LuaObject& object) { return classEntry(object).name; }
    // Pushes the field of the object on top of the stack as a script's read gives it.
    void pushObjectField(const LuaObject& object, const std::string& field);
    // Typed bindings (luabinder.h): function pointers, lambdas and members take
    // their arguments converted; callables of the form int(LuaInterface*) work on the stack.
    template<class F>
    void bindGlobalFunction(const std::string& functionName, const F& function);
    template<class F>
    void bindSingletonFunction(const std::string& global, const std::string& field, const F& function);
    template<class M, class C>
    void bindSingletonFunction(const std::string& global, const std::string& field, M member, C* instance);
    template<class C, class M>
    void bindClassMemberFunction(const std::string& field, M member);
    template<class C, class F>
    void bindClassStaticFunction(const std::string& field, const F& function);
    template<class C>
    void bindClassFunction(const std::string& field, const LuaBoundFunction& function);
    void pushBoundFunction(const LuaBoundFunction& function);
    // Pushes a C closure that calls `body` (int(LuaInterface*)), kept in the
    // closure itself: the call goes straight to it. A body without state (a
    // lambda that captures nothing) is made afresh for each call: a plain C
    // function, no upvalue to fetch.
    template<class Body>
    void pushBoundBody(Body body);
    void pushObject(const LuaObjectPtr& obj);

    // What reading `field` of the object from a script gives, found without
    // pushing the object and without running any script. Present leaves the
    // value on the stack; Computed (a field getter, an __index function or a
    // replaced lookup decides) and Absent (nil) leave nothing.
    enum class FieldLookup { Absent, Present, Computed };
    FieldLookup findObjectField(const LuaObject& object, std::string_view field);
    // Whether reading `field` of the object gives nil by what an earlier
    // findObjectField found for its class: true only for an object without
    // fields of its own while the state stamp is the one of that finding.
    bool knownAbsent(const LuaObject& object, std::string_view field);
    // Changes whenever a script may have run (each entry into Lua, each return
    // from a bound function) or a table was written through this interface:
    // what was read from the state holds while it stays.
    uint64_t stateStamp() const { return m_stateStamp; }

    // Calls and errors
    std::string traceback(const std::string& errorMessage = "", int level = 0);
    int protectedCall(int numArgs = 0, int numRets = -1, const std::shared_ptr<std::string>& error = nullptr);
    int safeCall(int numArgs = 0, int numRets = -1);
    std::string getCurrentSource();
    template<int&... ExplicitTypesGoToTheTypedForm, typename... T>
    int callGlobalField(const std::string& global, const std::string& field, const T&... args);
    template<typename R, typename... T>
    R callGlobalField(const std::string& global, const std::string& field, const T&... args);
    int getBoundCallDepth() const { return m_boundCallDepth; }

    // Script loading: each leaves the compiled chunk on the stack. Program
    // files may be bytecode; other texts load as source only.
    void loadBuffer(const std::string& buffer, const std::string& source);
    void loadScript(const std::string& fileName);
    bool safeRunScript(const std::string& fileName);
    // A snippet as a function of `self` (nil for an empty one), and the value of an expression.
    void loadFunction(const std::string& buffer, const std::string& source = "lua function buffer");
    void evaluateExpression(const std::string& expression, const std::string& source = "lua expression");
    // Runs every Lua file of a directory, sorted.
    void loadFiles(const std::string& directory, bool recursive = false, const std::string& contains = "");
    // Empty when the source does not compile.
    std::string compileToBytecode(const std::string& buffer, const std::string& source);
    // The directory of the innermost running Lua chunk ("" when none).
    std::string getCurrentSourcePath();
    // "short source:line" of the function at a call-stack level.
    std::string getSource(int level);

    // Registry and environment
    int weakRef();
    // Pushes the value held under a weak key (nil once it has been collected).
    void getWeakRef(int key);
    void setGlobalEnvironment(int env);
    void resetGlobalEnvironment() { setGlobalEnvironment(m_globalEnvironmentRef); }
    void getGlobalField(const std::string& globalKey, const std::string& fieldKey);
    const char* typeName(int index = -1);

    // A registry reference may be dropped by any thread: the Lua thread
    // releases it at once, others leave it for the Lua thread to release.
    void releaseRef(int ref);
    void releasePendingRefs();
    // The thread that runs scripts from now on (the one that created the state at first).
    void setLuaThread(std::thread::id id) { m_luaThread.store(id); }
    bool isLuaThread() const { return m_luaThread.load() == std::this_thread::get_id(); }

    // Reading values
    std::string toString(int index = -1);
    LuaObjectPtr toObject(int index = -1);
    // The same without taking a reference: valid while the value stays on the stack.
    LuaObject* toObjectPointer(int index = -1);
    std::string popString();
    LuaObjectPtr popObject();
    bool popBoolean();

    template<class T>
    T castValue(int index = -1);
    template<class T>
    T popValue();
    // Fills the tuple from the top values, the last element first; they are popped.
    template<class Tuple>
    void popTuple(Tuple& values);
    // The same from the values above index `base`, left on the stack. A refused
    // value is left on top, the ones above it popped.
    template<class Tuple>
    void castTuple(Tuple& values, int base);
    [[noreturn]] void throwBadCast(int index, const std::string& cppTypeName);

    // Stack operations
    int stackSize();
    void pop(int n = 1);
    // Pops down to n values, or fills up to n with nil.
    void setTop(int n);
    void clearStack();
    void insert(int index);
    void remove(int index);
    void pushNil();
    void pushBoolean(bool b);
    void pushInteger(int64_t i);
    void pushNumber(double d);
    void pushString(const std::string& s);
    void pushValue(int index);
    void pushThread();
    void pushCFunction(LuaCFunction f, int n = 0);
    void newTable();
    void createTable(int narr, int nrec);
    void getField(const std::string& key, int index = -1);
    void setField(const std::string& key, int index = -2);
    void getGlobal(const std::string& key);
    void setGlobal(const std::string& key);
    void rawGet(int index = -2);
    void rawSet(int index = -3);
    void rawGeti(int n, int index = -1);
    void rawSeti(int n, int index = -2);
    void getRef(int ref);
    int ref();
    void unref(int ref);
    bool getMetatable(int index = -1);
    void setMetatable(int index = -2);
    void getEnv(int index = -1);
    void setEnv(int index = -2);
    int next(int index = -2);
    void* newUserdata(int size);
    bool isNil(int index = -1);
    bool isBoolean(int index = -1);
    bool isNumber(int index = -1);
    bool isString(int index = -1);
    bool isTable(int index = -1);
    bool isFunction(int index = -1);
    bool isCFunction(int index = -1);
    bool isUserdata(int index = -1);
    bool toBoolean(int index = -1);
    int64_t toInteger(int index = -1);
    double toNumber(int index = -1);
    void* toUserdata(int index = -1);
    void call(int numArgs = 0, int numRets = 0);
    [[noreturn]] void error();

    lua_State* getLuaState() { return m_luaState; }

private:
    void createLuaState();
    void dropClassMetatables();
    template<class Body>
    static int callBoundBody(lua_State* L);
    template<class Body>
    static int callStatelessBody(lua_State* L);
    template<class Body>
    static int collectBoundBody(lua_State* L);
    // The failures of a bound call: kept, rethrown (Lua's own) or fatal, then raised in Lua.
    template<class Body>
    static int guardedCall(Body&& body);
    void keepBoundCallError(const char* what);
    void foreignBoundCallError();
    [[noreturn]] void raiseBoundCallError();
    static int objectIndexEntry(lua_State* L);
    static int objectNewIndexEntry(lua_State* L);
    static int objectEqEntry(lua_State* L);
    static int objectCollectEntry(lua_State* L);
    static int luaErrorHandler(lua_State* L);
    static int luaScriptLoader(lua_State* L);
    static int luaScriptDofile(lua_State* L);
    static int luaScriptDofiles(lua_State* L);
    static int luaScriptLoadfile(lua_State* L);
    static int luaTextOnlyLoad(lua_State* L);
    void installScriptLoaders();
    void compileChunk(const std::string& buffer, const std::string& chunkName, const char* mode);
    static int luaObjectIndex(LuaInterface* lua);
    static int luaObjectNewIndex(LuaInterface* lua);
    static int luaObjectEq(LuaInterface* lua);
    static int luaObjectCollect(LuaInterface* lua);

    lua_State* m_luaState = nullptr;
    int m_weakTableRef = -1;
    int m_boundCallDepth = 0;
    uint64_t m_stateStamp = 1;
    std::string m_boundCallError;
    // The object metatable that toObjectPointer last recognised; object
    // metatables stay referenced by the registry, so the address is never reused.
    const void* m_lastObjectMetatable = nullptr;
    int m_globalEnvironmentRef = -1;
    // Per dynamic class: its name and the registry reference of its
    // metatable (-1 until found), valid for the current state.
    struct ClassEntry
    {
        std::string name;
        int metatableRef = -1;
        // The fields found absent for the class's objects without fields of
        // their own, each with the state stamp of the finding.
        std::vector<std::pair<std::string, uint64_t>> absentFields;
    };
    // The stamp of the finding that the class lacks the field, if there was one.
    uint64_t* absentStamp(const LuaObject& object, std::string_view field);
    void noteAbsent(const LuaObject& object, std::string_view field);
    ClassEntry& classEntry(const LuaObject& object);
    std::unordered_map<std::type_index, ClassEntry> m_classes;
    // The class last asked for: objects of one class in a row skip the hashing.
    const std::type_info* m_lastClassType = nullptr;
    ClassEntry* m_lastClass = nullptr;

    std::shared_ptr<std::string> m_safeCallError = std::make_shared<std::string>();
    std::shared_ptr<std::string> m_safeCallHandlerError = std::make_shared<std::string>();

    std::atomic<std::thread::id> m_luaThread;
    std::mutex m_pendingRefsMutex;
    std::vector<int> m_pendingRefs;
    std::atomic<bool> m_hasPendingRefs{false};
};

extern LuaInterface luaInterface;

// The next key of the weak-values table: 1, 2, ..., 2147483646, then 0 again.
inline int nextWeakRefKey(int key) { return ++key == 0x7FFFFFFF ? 0 : key; }

// The reads every bound call makes, defined here beside the stack they read.
inline bool luavalue_cast_number(int index, double& v)
{
    // A number other than 0 answers at once; 0 also comes from values that are no number.
    lua_State* L = luaInterface.getLuaState();
    v = lua_tonumber(L, index);
    return v != 0 || lua_isnumber(L, index) || lua_type(L, index) <= LUA_TNIL;
}

inline int push_luavalue_integer(int64_t v)
{
    lua_pushinteger(luaInterface.getLuaState(), static_cast<lua_Integer>(v));
    return 1;
}

inline int push_luavalue(bool b)
{
    lua_pushboolean(luaInterface.getLuaState(), b);
    return 1;
}

inline int push_luavalue(double d)
{
    lua_pushnumber(luaInterface.getLuaState(), d);
    return 1;
}

template<class T>
T LuaInterface::castValue(int index)
{
    T value{};
    if(!luavalue_cast(index, value))
        throw LuaBadValueCastException(typeName(index), stdext::type_name<T>());
    return value;
}

template<class Tuple>
void LuaInterface::castTuple(Tuple& values, int base)
{
    constexpr int count = static_cast<int>(std::tuple_size_v<Tuple>);
    [&]<size_t... I>(std::index_sequence<I...>) {
        [[maybe_unused]] auto read = [&]<size_t K>(std::integral_constant<size_t, K>) {
            const int index = base + static_cast<int>(K) + 1;
            if(!luavalue_cast(index, std::get<K>(values)))
                throwBadCast(index, stdext::type_name<std::tuple_element_t<K, Tuple>>());
        };
        (read(std::integral_constant<size_t, count - 1 - I>()), ...);
    }(std::make_index_sequence<count>());
}

template<class Tuple>
void LuaInterface::popTuple(Tuple& values)
{
    const int base = stackSize() - static_cast<int>(std::tuple_size_v<Tuple>);
    castTuple(values, base);
    setTop(base);
}

template<class T>
T LuaInterface::popValue()
{
    T value = castValue<T>(-1);
    pop();
    return value;
}

template<class Body>
int LuaInterface::guardedCall(Body&& body)
{
    LuaInterface& lua = luaInterface;
    ++lua.m_boundCallDepth;
    try {
        const int rets = body(&lua);
        --lua.m_boundCallDepth;
        ++lua.m_stateStamp;
        return rets;
    } catch(const stdext::exception& e) {
        lua.keepBoundCallError(e.what());
    } catch(...) {
        // Lua's own errors go on untouched; anything else is fatal.
        lua.foreignBoundCallError();
        return 0;
    }
    // Raised only now that no C++ exception is active, so the unwind skips no handler.
    lua.raiseBoundCallError();
}

template<class Body>
int LuaInterface::callBoundBody(lua_State* L)
{
    Body& body = *static_cast<Body*>(lua_touserdata(L, lua_upvalueindex(1)));
    return guardedCall(body);
}

template<class Body>
int LuaInterface::callStatelessBody(lua_State*)
{
    return guardedCall(Body{});
}

template<class Body>
int LuaInterface::collectBoundBody(lua_State* L)
{
    static_cast<Body*>(lua_touserdata(L, 1))->~Body();
    return 0;
}

template<class Body>
void LuaInterface::pushBoundBody(Body body)
{
    if constexpr(isStatelessCallable<Body>) {
        pushCFunction(&LuaInterface::callStatelessBody<Body>);
    } else {
        static_assert(alignof(Body) <= alignof(void*), "a bound callable must fit Lua's userdata alignment");
        void* block = newUserdata(sizeof(Body));
        new(block) Body(std::move(body));
        if constexpr(!std::is_trivially_destructible_v<Body>) {
            createTable(0, 1);
            pushCFunction(&LuaInterface::collectBoundBody<Body>);
            setField("__gc");
            setMetatable();
        }
        pushCFunction(&LuaInterface::callBoundBody<Body>, 1);
    }
}

template<int&... ExplicitTypesGoToTheTypedForm, typename... T>
int LuaInterface::callGlobalField(const std::string& global, const std::string& field, const T&... args)
{
    const LuaEventKey statsKey(global, field);
    LuaCallTimer timer(statsKey.view());
    getGlobalField(global, field);
    if(isNil()) {
        pop();
        return 0;
    }
    const int numArgs = (0 + ... + push_luavalue(args));
    return safeCall(numArgs);
}

template<typename R, typename... T>
R LuaInterface::callGlobalField(const std::string& global, const std::string& field, const T&... args)
{
    R result{};
    const int rets = callGlobalField(global, field, args...);
    if(rets > 0) {
        if constexpr(std::is_same_v<R, bool>)
            result = toBoolean(-1);
        else
            luavalue_cast(-1, result);
        pop(rets);
    }
    return result;
}

template<int&... ExplicitTypesGoToTheTypedForm, typename... T>
int LuaObject::callLuaField(const std::string& field, const T&... args)
{
    const LuaEventKey statsKey(luaInterface.className(*this), field);
    // An event of no handler, counted as a call that took no time.
    if(luaInterface.knownAbsent(*this, field)) {
        recordLuaCalls(statsKey.view(), 1, 0);
        return 0;
    }
    LuaCallTimer timer(statsKey.view());
    luaInterface.pushObject(LuaObjectPtr(this));
    luaInterface.pushObjectField(*this, field);
    if(luaInterface.isNil()) {
        luaInterface.pop(2);
        return 0;
    }
    luaInterface.insert(-2);
    const int numArgs = (1 + ... + push_luavalue(args));
    return luaInterface.safeCall(numArgs);
}

template<typename R, typename... T>
R LuaObject::callLuaField(const std::string& field, const T&... args)
{
    R result{};
    const int rets = callLuaField(field, args...);
    if(rets > 0) {
        if constexpr(std::is_same_v<R, bool>)
            result = luaInterface.toBoolean(-1);
        else
            luavalue_cast(-1, result);
        luaInterface.pop(rets);
    }
    return result;
}

#include "luabinder.h"
#include "luacontainercasts.h"
