#pragma once

#include <cstddef>
#include <string>
#include <type_traits>

namespace stdext {

namespace detail {

enum class format_arg_kind : char { integer, floating, text, pointer };

template<class T>
auto format_arg(const T& value)
{
    if constexpr(std::is_same_v<T, std::string>)
        return value.c_str();
    else if constexpr(std::is_array_v<T>)
        return static_cast<const std::remove_extent_t<T>*>(value);
    else if constexpr(std::is_enum_v<T>)
        return static_cast<std::underlying_type_t<T>>(value);
    else {
        static_assert(std::is_arithmetic_v<T> || std::is_pointer_v<T> || std::is_null_pointer_v<T>,
                      "format takes numbers, pointers and strings");
        return value;
    }
}

template<class T>
constexpr format_arg_kind kind_of()
{
    if constexpr(std::is_same_v<T, const char*> || std::is_same_v<T, char*>)
        return format_arg_kind::text;
    else if constexpr(std::is_pointer_v<T> || std::is_null_pointer_v<T>)
        return format_arg_kind::pointer;
    else if constexpr(std::is_floating_point_v<T>)
        return format_arg_kind::floating;
    else
        return format_arg_kind::integer;
}

// Throws stdext::exception when the conversions of the format do not match the
// kinds of the arguments (in number and kind), so that a wrong call cannot read
// past its arguments.
void check_format(const char* format, const format_arg_kind* kinds, size_t count);
std::string format_checked(const char* format, ...);

template<class... Args>
std::string format_values(const std::string& format, const Args&... values)
{
    constexpr format_arg_kind kinds[sizeof...(Args) + 1] = {kind_of<Args>()..., format_arg_kind::integer};
    check_format(format.c_str(), kinds, sizeof...(Args));
    return format_checked(format.c_str(), values...);
}

} // namespace detail

// printf-style formatting into a string; std::string arguments are passed as
// their characters.
template<class... Args>
std::string format(const std::string& format, const Args&... args)
{
    return detail::format_values(format, detail::format_arg(args)...);
}

} // namespace stdext
