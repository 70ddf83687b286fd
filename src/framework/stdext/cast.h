#pragma once

#include "cast_exception.h"

#include <charconv>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <string_view>
#include <type_traits>

namespace stdext {

namespace detail {

template<class T>
inline constexpr bool is_integer_v = std::is_integral_v<T> && !std::is_same_v<T, bool>;

inline bool is_c_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Decimal integer the way a formatted stream reads one: leading white space,
// an optional sign (a minus only for signed types), digits, nothing after them.
// Skips leading white space and an optional sign the way a formatted stream
// does; a minus is left for from_chars and refused where the type has none.
template<class T>
bool skip_stream_prefix(std::string_view text, size_t& pos)
{
    pos = 0;
    while(pos < text.size() && is_c_space(text[pos]))
        ++pos;
    bool plus = pos < text.size() && text[pos] == '+';
    if(plus)
        ++pos;
    return !(pos < text.size() && text[pos] == '-' && (plus || std::is_unsigned_v<T>));
}

// A decimal number the way a formatted stream reads one, the whole text used.
template<class T>
bool parse_stream_number(std::string_view text, T& out)
{
    size_t pos = 0;
    if(!skip_stream_prefix<T>(text, pos))
        return false;
    const char* end = text.data() + text.size();
    T value{};
    std::from_chars_result result;
    if constexpr(std::is_floating_point_v<T>)
        result = std::from_chars(text.data() + pos, end, value);
    else
        result = std::from_chars(text.data() + pos, end, value, 10);
    if(result.ec != std::errc() || result.ptr != end)
        return false;
    out = value;
    return true;
}

} // namespace detail

// Reading of a whole text for types without a rule of their own here: the
// type's stream extraction, which must succeed and reach the end of the text.
// A type may specialise this with a faster reader of the same rule.
template<class T>
struct text_reader
{
    static bool read(std::string_view text, T& out)
    {
        std::istringstream ss{std::string(text)};
        ss >> out;
        return !ss.fail() && !ss.bad() && ss.eof();
    }
};

// Reads the whole text as a T: true when a value was read and the text used up
// (a trailing blank fails too). Other types go through their stream extraction.
template<class T>
bool cast(std::string_view text, T& out)
{
    if constexpr(std::is_same_v<T, std::string>) {
        out.assign(text);
        return true;
    } else if constexpr(std::is_same_v<T, bool>) {
        if(text == "true")
            out = true;
        else if(text == "false")
            out = false;
        else
            return false;
        return true;
    } else if constexpr(std::is_arithmetic_v<T>) {
        return detail::parse_stream_number(text, out);
    } else {
        return text_reader<T>::read(text, out);
    }
}

// Text form of a value: numbers in plain decimal, bool as "true"/"false",
// other types through their stream insertion.
template<class T>
std::string to_string(const T& value)
{
    if constexpr(std::is_convertible_v<const T&, std::string_view>) {
        return std::string(std::string_view(value));
    } else if constexpr(std::is_same_v<T, bool>) {
        return value ? "true" : "false";
    } else if constexpr(detail::is_integer_v<T>) {
        char buffer[24];
        auto [ptr, ec] = std::to_chars(buffer, buffer + sizeof(buffer), value);
        (void)ec;
        return std::string(buffer, ptr);
    } else {
        std::ostringstream ss;
        ss << value;
        return ss.str();
    }
}

// Reads the whole text as a T; on failure writes "CAST ERROR: " and the cast
// error's text to the error output and gives the default.
template<class T>
T from_string(std::string_view text, const T& def = T())
{
    T value = def;
    if(cast(text, value))
        return value;
    cast_exception e;
    e.buildMessage<std::string, T>();
    std::cerr << "CAST ERROR: " << e.what() << std::endl;
    return def;
}

namespace detail {

// Integers: only "-0123456789", a minus only in front; "" and "-" give 0.
template<class T>
bool checked_integer(std::string_view text, T& out)
{
    for(size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if(c == '-' ? i != 0 : (c < '0' || c > '9'))
            return false;
    }
    if(text.empty() || text == "-") {
        out = 0;
        return true;
    }
    T value{};
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    if(ec != std::errc() || ptr != end)
        return false;
    out = value;
    return true;
}

// Decimals: only "-0123456789.", a minus only in front, at most one point and
// neither first nor last; "" and "-" give 0.
template<class T>
bool checked_float(std::string_view text, T& out)
{
    int points = 0;
    for(size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if(c == '.') {
            if(++points > 1 || i == 0 || i + 1 == text.size())
                return false;
        } else if(c == '-' ? i != 0 : (c < '0' || c > '9'))
            return false;
    }
    if(text.empty() || text == "-") {
        out = 0;
        return true;
    }
    double value = 0;
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if(ec != std::errc() || ptr != end)
        return false;
    out = static_cast<T>(value);
    return true;
}

} // namespace detail

// Checked conversion of text: integers and decimals by the digit rules above,
// bool from exactly "true" or "false", other types by cast(). False on bad text.
template<class R>
bool safe_cast(std::string_view text, R& out)
{
    if constexpr(detail::is_integer_v<R>)
        return detail::checked_integer(text, out);
    else if constexpr(std::is_floating_point_v<R>)
        return detail::checked_float(text, out);
    else
        return cast(text, out);
}

// The same, throwing stdext::cast_exception on bad text. With a non-text
// argument and a text result, gives the argument's text form.
template<class R, class T>
R safe_cast(const T& value)
{
    if constexpr(std::is_convertible_v<const T&, std::string_view>) {
        R result{};
        if(!safe_cast(std::string_view(value), result))
            throw_cast_exception<std::string, R>();
        return result;
    } else {
        static_assert(std::is_same_v<R, std::string>, "safe_cast converts from text or to text");
        return to_string(value);
    }
}

} // namespace stdext
