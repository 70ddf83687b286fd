/*
 * Checks a printf format against the kinds of its arguments, then prints it into a string.
 * check_format walks the conversions and throws at the first mismatch. format_checked does no
 * matching of its own, so it must run after that check with the same format and arguments.
 */
#include "format.h"

#include "exception.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace stdext::detail {

namespace {

[[noreturn]] void bad_format(const char* format, const char* reason)
{
    throw exception(std::string("invalid format '") + format + "': " + reason);
}

} // namespace

void check_format(const char* format, const format_arg_kind* kinds, size_t count)
{
    size_t used = 0;
    // Consumes the next argument, so kinds are matched strictly in order: "%*d" takes two
    // integers, the width first and then the value.
    auto take = [&](format_arg_kind wanted) {
        if(used >= count)
            bad_format(format, "too few arguments");
        if(kinds[used] != wanted)
            bad_format(format, "argument of the wrong kind");
        ++used;
    };
    for(const char* p = format; *p; ++p) {
        if(*p != '%')
            continue;
        ++p;
        if(*p == '%')
            continue;
        while(*p && std::strchr("-+ #0'", *p))
            ++p;
        // A width or precision: digits, or "*" taking an int argument.
        auto skipCount = [&] {
            if(*p == '*') {
                take(format_arg_kind::integer);
                ++p;
            } else
                while(*p >= '0' && *p <= '9')
                    ++p;
        };
        skipCount();
        if(*p == '.') {
            ++p;
            skipCount();
        }
        while(*p && std::strchr("hlLqjzt", *p))
            ++p;
        // strchr also finds the terminating zero, so the end of the text must be caught before the
        // sets below are searched.
        if(!*p)
            bad_format(format, "unfinished conversion");
        if(std::strchr("diouxXc", *p))
            take(format_arg_kind::integer);
        else if(std::strchr("fFeEgGaA", *p))
            take(format_arg_kind::floating);
        else if(*p == 's')
            take(format_arg_kind::text);
        else if(*p == 'p')
            take(format_arg_kind::pointer);
        else
            bad_format(format, "unknown conversion");
    }
    if(used != count)
        bad_format(format, "too many arguments");
}

std::string format_checked(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring call uses up args, so the writing call needs a copy made beforehand.
    va_copy(again, args);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int length = std::vsnprintf(nullptr, 0, format, args);
    std::string out;
    if(length > 0) {
        out.resize(static_cast<size_t>(length));
        // The extra byte is the terminating zero, which falls on the string's own terminator.
        std::vsnprintf(out.data(), out.size() + 1, format, again);
    }
#pragma GCC diagnostic pop
    va_end(again);
    va_end(args);
    return out;
}

} // namespace stdext::detail
