/*
 * Builds the display name of a type as a string. type_name asks type_name_of, whose partial
 * specializations peel off one layer, such as a const, a pointer or a container, and call
 * type_name again for the parts inside. The recursion ends at a built-in type with a fixed text or
 * at the primary template, which takes the compiler's own spelling. No state is kept, and a new
 * specialization must be declared before the first use that would instantiate the primary template
 * for its type.
 */
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace stdext {

// Declared here so that the last specialization can match the pointer without including its
// header.
template<class T> class shared_object_ptr;

// Display names of types for error texts: a class reads "class " and its full
// name, an enumeration "enum " and its full name, a built-in type its own name,
// with the spellings the game's tools have always shown ("unsigned __int64",
// "class std::basic_string<char,struct std::char_traits<char>,class std::allocator<char> >").
template<class T> struct type_name_of;

template<class T>
std::string type_name()
{
    // The cut applies at every level of nesting, since the parts of a name also pass through
    // type_name.
    constexpr size_t maxLength = 1023;
    std::string name = type_name_of<T>::get();
    if(name.size() > maxLength)
        name.resize(maxLength);
    return name;
}

namespace detail {

// The compiler's spelling of T, taken from the signature of this function.
template<class T>
constexpr std::string_view compiler_type_name()
{
    std::string_view signature = __PRETTY_FUNCTION__;
    constexpr std::string_view marker = "T = ";
    size_t begin = signature.find(marker);
    // Without the marker the whole signature serves as the name.
    if(begin == std::string_view::npos)
        return signature;
    begin += marker.size();
    // GCC lists further aliases after T, so the name ends at a semicolon; Clang closes the list
    // right after it with a bracket.
    size_t end = signature.find(';', begin);
    if(end == std::string_view::npos)
        end = signature.rfind(']');
    return signature.substr(begin, end - begin);
}

// "prefix<a,b >": the closing bracket gets a space when the last argument ends with one.
inline std::string template_id(std::string prefix, std::initializer_list<std::string> args)
{
    prefix += '<';
    bool first = true;
    std::string_view last;
    for(const std::string& arg : args) {
        if(!first)
            prefix += ',';
        prefix += arg;
        first = false;
        // The view refers to a string held by args, which outlives the loop.
        last = arg;
    }
    if(!last.empty() && last.back() == '>')
        prefix += ' ';
    prefix += '>';
    return prefix;
}

template<class... Args>
std::string parameter_list()
{
    if constexpr(sizeof...(Args) == 0)
        return "void";
    else {
        std::string list;
        // An empty list marks the first name, which takes no comma. The fold below runs from left
        // to right, so the parameters keep their order.
        auto append = [&list](const std::string& name) {
            if(!list.empty())
                list += ',';
            list += name;
        };
        (append(type_name<Args>()), ...);
        return list;
    }
}

} // namespace detail

// Fallback for types without a specialization. A struct also reads "class " here, because the type
// traits cannot tell the two apart.
template<class T>
struct type_name_of
{
    static std::string get()
    {
        std::string name(detail::compiler_type_name<T>());
        if constexpr(std::is_enum_v<T>)
            return "enum " + name;
        else if constexpr(std::is_class_v<T> || std::is_union_v<T>)
            return "class " + name;
        else
            return name;
    }
};

// Fixed texts keep built-in types independent of the compiler's spelling; GCC, for one, writes
// long as "long int".
#define STDEXT_BUILTIN_TYPE_NAME(type, text) \
    template<> struct type_name_of<type> { static std::string get() { return text; } };
STDEXT_BUILTIN_TYPE_NAME(void, "void")
STDEXT_BUILTIN_TYPE_NAME(bool, "bool")
STDEXT_BUILTIN_TYPE_NAME(char, "char")
STDEXT_BUILTIN_TYPE_NAME(signed char, "signed char")
STDEXT_BUILTIN_TYPE_NAME(unsigned char, "unsigned char")
STDEXT_BUILTIN_TYPE_NAME(char16_t, "char16_t")
STDEXT_BUILTIN_TYPE_NAME(char32_t, "char32_t")
STDEXT_BUILTIN_TYPE_NAME(wchar_t, "wchar_t")
STDEXT_BUILTIN_TYPE_NAME(short, "short")
STDEXT_BUILTIN_TYPE_NAME(unsigned short, "unsigned short")
STDEXT_BUILTIN_TYPE_NAME(int, "int")
STDEXT_BUILTIN_TYPE_NAME(unsigned int, "unsigned int")
// 64-bit integers keep the spelling of the platform the names were first shown on.
STDEXT_BUILTIN_TYPE_NAME(long, sizeof(long) == 8 ? "__int64" : "long")
STDEXT_BUILTIN_TYPE_NAME(unsigned long, sizeof(long) == 8 ? "unsigned __int64" : "unsigned long")
STDEXT_BUILTIN_TYPE_NAME(long long, "__int64")
STDEXT_BUILTIN_TYPE_NAME(unsigned long long, "unsigned __int64")
STDEXT_BUILTIN_TYPE_NAME(float, "float")
STDEXT_BUILTIN_TYPE_NAME(double, "double")
STDEXT_BUILTIN_TYPE_NAME(long double, "long double")
#undef STDEXT_BUILTIN_TYPE_NAME

template<class T> struct type_name_of<const T> { static std::string get() { return type_name<T>() + " const"; } };
// A qualifier follows what it applies to: const int* reads "int const *", while int* const reads
// "int * const".
template<class T> struct type_name_of<T*> { static std::string get() { return type_name<T>() + " *"; } };
template<class T> struct type_name_of<T&> { static std::string get() { return type_name<T>() + " &"; } };
template<class T> struct type_name_of<T&&> { static std::string get() { return type_name<T>() + " &&"; } };

// The library templates from here on have their class or struct keyword written out, and they
// avoid inner namespaces that a library may add, such as std::__cxx11 in libstdc++.
template<class C>
struct type_name_of<std::char_traits<C>>
{
    static std::string get() { return detail::template_id("struct std::char_traits", {type_name<C>()}); }
};

template<class T>
struct type_name_of<std::allocator<T>>
{
    static std::string get() { return detail::template_id("class std::allocator", {type_name<T>()}); }
};

template<class T>
struct type_name_of<std::less<T>>
{
    static std::string get() { return detail::template_id("struct std::less", {type_name<T>()}); }
};

template<class A, class B>
struct type_name_of<std::pair<A, B>>
{
    static std::string get() { return detail::template_id("struct std::pair", {type_name<A>(), type_name<B>()}); }
};

template<class C, class Traits, class Alloc>
struct type_name_of<std::basic_string<C, Traits, Alloc>>
{
    static std::string get()
    {
        return detail::template_id("class std::basic_string", {type_name<C>(), type_name<Traits>(), type_name<Alloc>()});
    }
};

// Default arguments are spelled out too: a vector of int reads "class std::vector<int,class
// std::allocator<int> >".
template<class T, class Alloc>
struct type_name_of<std::vector<T, Alloc>>
{
    static std::string get() { return detail::template_id("class std::vector", {type_name<T>(), type_name<Alloc>()}); }
};

template<class T, class Compare, class Alloc>
struct type_name_of<std::set<T, Compare, Alloc>>
{
    static std::string get()
    {
        return detail::template_id("class std::set", {type_name<T>(), type_name<Compare>(), type_name<Alloc>()});
    }
};

// The allocator argument brings in the pair and const rules: a map from int to bool ends with
// "class std::allocator<struct std::pair<int const,bool> > >".
template<class K, class V, class Compare, class Alloc>
struct type_name_of<std::map<K, V, Compare, Alloc>>
{
    static std::string get()
    {
        return detail::template_id("class std::map", {type_name<K>(), type_name<V>(), type_name<Compare>(), type_name<Alloc>()});
    }
};

// Joined by hand because a signature is not a list of template arguments: void(int, bool) gives
// "class std::function<void __cdecl(int,bool)>", and int() gives "int __cdecl(void)" inside the
// brackets.
template<class R, class... Args>
struct type_name_of<std::function<R(Args...)>>
{
    static std::string get()
    {
        return "class std::function<" + type_name<R>() + " __cdecl(" + detail::parameter_list<Args...>() + ")>";
    }
};

template<class T>
struct type_name_of<shared_object_ptr<T>>
{
    static std::string get() { return detail::template_id("class stdext::shared_object_ptr", {type_name<T>()}); }
};

} // namespace stdext
