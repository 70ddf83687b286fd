#pragma once

// Makers of bound functions. Each turns a typed callable into the
// LuaBoundFunction that scripts call: the call body trims the stack to the
// parameter count, converts the arguments from the last to the first, calls,
// and pushes the result.

#include "luainterface.h"

#include <framework/stdext/demangle.h>

#include <cstddef>
#include <functional>
#include <typeinfo>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace luabinder {

template<class... T>
struct type_list {};

// Result and parameters of a function pointer or of a callable object.
template<class F>
struct signature : signature<decltype(&F::operator())> {};
template<class R, class... P>
struct signature<R (*)(P...)>
{
    using result = R;
    using params = type_list<P...>;
    using tuple = std::tuple<std::remove_cvref_t<P>...>;
};
template<class R, class... P>
struct signature<R (*)(P...) noexcept> : signature<R (*)(P...)> {};
template<class R, class L, class... P>
struct signature<R (L::*)(P...)> : signature<R (*)(P...)> {};
template<class R, class L, class... P>
struct signature<R (L::*)(P...) const> : signature<R (*)(P...)> {};
template<class R, class L, class... P>
struct signature<R (L::*)(P...) noexcept> : signature<R (*)(P...)> {};
template<class R, class L, class... P>
struct signature<R (L::*)(P...) const noexcept> : signature<R (*)(P...)> {};

// The class of a member function pointer.
template<class M>
struct member_class;
template<class R, class C, class... P>
struct member_class<R (C::*)(P...)> { using type = C; };
template<class R, class C, class... P>
struct member_class<R (C::*)(P...) const> { using type = C; };
template<class R, class C, class... P>
struct member_class<R (C::*)(P...) noexcept> { using type = C; };
template<class R, class C, class... P>
struct member_class<R (C::*)(P...) const noexcept> { using type = C; };

// A callable that works on the Lua stack itself: int(LuaInterface*).
template<class F>
constexpr bool is_raw_function()
{
    if constexpr(std::is_same_v<F, LuaBoundFunction>)
        return true;
    else if constexpr(std::is_class_v<F> && !requires { &F::operator(); })
        return false;
    else
        return std::is_same_v<typename signature<F>::params, type_list<LuaInterface*>> &&
               std::is_same_v<typename signature<F>::result, int>;
}

template<class M>
constexpr bool is_raw_member()
{
    return std::is_same_v<typename signature<M>::params, type_list<LuaInterface*>> &&
           std::is_same_v<typename signature<M>::result, int>;
}

// The Lua class name of C: the program's own class name.
template<class C>
const std::string& class_name()
{
    static const std::string name = stdext::demangle_type<C>();
    return name;
}

template<class R, class F, class Tuple, size_t... I>
int call_and_push(const F& f, Tuple& args, std::index_sequence<I...>)
{
    if constexpr(std::is_void_v<R>) {
        f(std::get<I>(args)...);
        return 0;
    } else {
        // Pushed while the arguments still hold their objects: the result may refer into one.
        return push_luavalue(f(std::get<I>(args)...));
    }
}

// The call body of a callable F returning R whose arguments fill Tuple. A
// callable without state is not kept: the body is then empty too.
template<class R, class F, class Tuple, bool Stateless = isStatelessCallable<F>>
struct bound_call
{
    F f;
    int operator()(LuaInterface* lua) const { return call(f, lua); }

    static int call(const F& f, LuaInterface* lua)
    {
        constexpr int numArgs = static_cast<int>(std::tuple_size_v<Tuple>);
        // Without parameters the extra arguments may stay: Lua takes the results from the top.
        if constexpr(numArgs > 0)
            lua_settop(lua->getLuaState(), numArgs);
        // The arguments stay below the results: Lua takes only the counted results from the top.
        Tuple args;
        lua->castTuple(args, 0);
        return call_and_push<R>(f, args, std::make_index_sequence<numArgs>());
    }
};
template<class R, class F, class Tuple>
struct bound_call<R, F, Tuple, true>
{
    bound_call() = default;
    explicit bound_call(const F&) {}
    int operator()(LuaInterface* lua) const { return bound_call<R, F, Tuple, false>::call(F{}, lua); }
};

template<class R, class F, class Tuple>
auto bind_fun_specializer(const F& f)
{
    return bound_call<R, F, Tuple>{f};
}

// The call body of a function pointer, lambda or std::function, by its own signature.
template<class F>
auto bind_fun(const F& function)
{
    using Callable = std::decay_t<F>;
    using Signature = signature<Callable>;
    const Callable callable = function;
    return bind_fun_specializer<typename Signature::result, Callable, typename Signature::tuple>(callable);
}

[[noreturn]] void throw_nil_object();

// The object a member is called on, read without a reference of its own: the
// userdata stays on the stack below the arguments, and keeps it alive, for
// the whole call. It reads like a shared_object_ptr<C>: an object of another
// class is null, anything but an object or nil is refused.
template<class C>
struct member_object
{
    C* object = nullptr;
};

// dynamic_cast<C*>, remembering the last dynamic type that converted and its
// pointer adjustment: calls on objects of one type skip the type search.
template<class C>
C* object_cast(LuaObject* object)
{
    if constexpr(std::is_same_v<C, LuaObject>)
        return object;
    else {
        if(!object)
            return nullptr;
        thread_local const std::type_info* lastType = nullptr;
        thread_local std::ptrdiff_t lastOffset = 0;
        const std::type_info* type = &typeid(*object);
        if(type == lastType)
            return reinterpret_cast<C*>(reinterpret_cast<char*>(object) + lastOffset);
        C* converted = dynamic_cast<C*>(object);
        if(converted) {
            lastType = type;
            lastOffset = reinterpret_cast<char*>(converted) - reinterpret_cast<char*>(object);
        }
        return converted;
    }
}

template<class C>
bool luavalue_cast(int index, member_object<C>& target)
{
    LuaObject* object = nullptr;
    if(!luavalue_object_cast(index, object))
        return false;
    target.object = object_cast<C>(object);
    return true;
}

template<class C, class M, class R, class... P>
auto make_mem_func(M member, type_list<P...>)
{
    return [member](const member_object<C>& obj, const std::remove_cvref_t<P>&... args) -> R {
        if(!obj.object)
            throw_nil_object();
        return (obj.object->*member)(args...);
    };
}

// The typed callable of a member bound on class C (the member's own class, or
// one derived from it): takes the object first and checks it.
template<class C = void, class M>
auto make_mem_func(M member)
{
    using Class = std::conditional_t<std::is_void_v<C>, typename member_class<M>::type, C>;
    using Signature = signature<M>;
    return make_mem_func<Class, M, typename Signature::result>(member, typename Signature::params());
}

// The same with the member known at compile time: the callable holds nothing.
template<class C, auto Member, class R, class Params>
struct member_call;
template<class C, auto Member, class R, class... P>
struct member_call<C, Member, R, type_list<P...>>
{
    R operator()(const member_object<C>& obj, const std::remove_cvref_t<P>&... args) const
    {
        if(!obj.object)
            throw_nil_object();
        return (obj.object->*Member)(args...);
    }
};

template<class M, class C, class R, class... P>
auto make_mem_func_singleton(M member, C* instance, type_list<P...>)
{
    return [member, instance](const std::remove_cvref_t<P>&... args) -> R { return (instance->*member)(args...); };
}

// The typed callable of a member called on a global instance.
template<class M, class C>
auto make_mem_func_singleton(M member, C* instance)
{
    using Signature = signature<M>;
    return make_mem_func_singleton<M, C, typename Signature::result>(member, instance, typename Signature::params());
}

// The instance a member given as a template argument is called on: one per
// member, set when it is bound.
template<auto Member>
inline typename member_class<decltype(Member)>::type* singleton_instance = nullptr;

template<auto Member, class R, class Params>
struct singleton_member_call;
template<auto Member, class R, class... P>
struct singleton_member_call<Member, R, type_list<P...>>
{
    R operator()(const std::remove_cvref_t<P>&... args) const { return (singleton_instance<Member>->*Member)(args...); }
};

// The same callable with the member known at compile time: it holds nothing,
// so its calls need no upvalue. Bound again on another instance, the member
// takes the form that keeps its instance.
template<auto Member, class C>
void bind_singleton_member(const std::string& global, const std::string& field, C* instance)
{
    auto*& slot = singleton_instance<Member>;
    if(slot && slot != instance) {
        luaInterface.bindSingletonFunction(global, field, Member, instance);
        return;
    }
    slot = instance;
    using Signature = signature<decltype(Member)>;
    luaInterface.bindSingletonFunction(global, field,
                                       singleton_member_call<Member, typename Signature::result, typename Signature::params>{});
}

// A member that reads its own arguments: the object at index 1 is checked and
// removed, the rest is the member's.
template<class C, class M>
auto bind_mem_fun(M member)
{
    return [member](LuaInterface* lua) -> int {
        const auto obj = lua->castValue<stdext::shared_object_ptr<C>>(1);
        if(!obj)
            throw_nil_object();
        lua->remove(1);
        return ((*obj).*member)(lua);
    };
}

// Registration of one class table, a line per binding:
//     luabinder::registerClass<UIButton, UIWidget>()
//         .method("setText", &UIButton::setText)
//         .function("create", &UIButton::create);
template<class C>
class Class
{
public:
    // The object is cast to C, or to the class given first: a row of C may
    // take any object of a base (.method<Thing>("isStackable", &Thing::isStackable)).
    template<class O = C, class M>
    Class& method(const std::string& name, M member)
    {
        if constexpr(std::is_same_v<O, C>)
            luaInterface.bindClassMemberFunction<C>(name, member);
        else if constexpr(is_raw_member<M>())
            luaInterface.bindClassStaticFunction<C>(name, bind_mem_fun<O>(member));
        else
            luaInterface.bindClassStaticFunction<C>(name, make_mem_func<O>(member));
        return *this;
    }
    // The member as a template argument (.method<&Thing::isGround>("isGround")):
    // the call needs no upvalue. Raw members take the form above.
    template<auto Member>
    Class& method(const std::string& name)
    {
        using Signature = signature<decltype(Member)>;
        static_assert(!is_raw_member<decltype(Member)>(), "a raw member is bound by value");
        luaInterface.bindClassStaticFunction<C>(
            name, member_call<C, Member, typename Signature::result, typename Signature::params>{});
        return *this;
    }
    template<class F>
    Class& function(const std::string& name, const F& function)
    {
        luaInterface.bindClassStaticFunction<C>(name, function);
        return *this;
    }
};

template<class C, class Base = LuaObject>
Class<C> registerClass()
{
    luaInterface.registerClass<C, Base>();
    return {};
}

// Registration into a singleton table, a line per binding:
//     luabinder::Singleton("g_app", &g_app)
//         .method("exit", &Application::exit)
//         .function("version", [] { return 3; });
template<class C>
class Singleton
{
public:
    Singleton(std::string global, C* instance) : m_global(std::move(global)), m_instance(instance) {}

    template<class M>
    Singleton& method(const std::string& name, M member)
    {
        luaInterface.bindSingletonFunction(m_global, name, member, m_instance);
        return *this;
    }
    // The member as a template argument (.method<&Game::isOnline>("isOnline")):
    // its calls go straight to it, as a hand-written C function would.
    template<auto Member>
    Singleton& method(const std::string& name)
    {
        bind_singleton_member<Member>(m_global, name, m_instance);
        return *this;
    }
    template<class F>
    Singleton& function(const std::string& name, const F& function)
    {
        luaInterface.bindSingletonFunction(m_global, name, function);
        return *this;
    }

private:
    std::string m_global;
    C* m_instance;
};

template<class C>
Singleton<C> registerSingleton(const std::string& global, C* instance)
{
    luaInterface.registerSingletonClass(global);
    return Singleton<C>(global, instance);
}

} // namespace luabinder

// Errors name the member's object as the shared pointer it stands for.
template<class C>
struct stdext::type_name_of<luabinder::member_object<C>>
{
    static std::string get() { return type_name<stdext::shared_object_ptr<C>>(); }
};

template<class F>
void LuaInterface::bindGlobalFunction(const std::string& functionName, const F& function)
{
    if constexpr(luabinder::is_raw_function<std::decay_t<F>>())
        pushBoundBody(function);
    else
        pushBoundBody(luabinder::bind_fun(function));
    setGlobal(functionName);
}

template<class F>
void LuaInterface::bindSingletonFunction(const std::string& global, const std::string& field, const F& function)
{
    getGlobal(global);
    if constexpr(luabinder::is_raw_function<std::decay_t<F>>())
        pushBoundBody(function);
    else
        pushBoundBody(luabinder::bind_fun(function));
    setField(field);
    pop();
}

template<class M, class C>
void LuaInterface::bindSingletonFunction(const std::string& global, const std::string& field, M member, C* instance)
{
    bindSingletonFunction(global, field, luabinder::make_mem_func_singleton(member, instance));
}

template<class C, class M>
void LuaInterface::bindClassMemberFunction(const std::string& field, M member)
{
    if constexpr(luabinder::is_raw_member<M>())
        bindClassStaticFunction<C>(field, luabinder::bind_mem_fun<C>(member));
    else
        bindClassStaticFunction<C>(field, luabinder::make_mem_func<C>(member));
}

template<class C, class F>
void LuaInterface::bindClassStaticFunction(const std::string& field, const F& function)
{
    bindSingletonFunction(luabinder::class_name<C>(), field, function);
}

template<class C>
void LuaInterface::bindClassFunction(const std::string& field, const LuaBoundFunction& function)
{
    bindSingletonFunction(luabinder::class_name<C>(), field, function);
}
