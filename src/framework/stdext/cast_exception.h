#pragma once

#include "exception.h"
#include "typename.h"

#include <sstream>
#include <string>

namespace stdext {

// A failed conversion of a value of one type to another. The text is its own;
// the base message stays empty.
class cast_exception : public exception
{
public:
    cast_exception() = default;

    void buildMessage(const std::string& fromType, const std::string& toType)
    {
        std::ostringstream ss;
        ss << "failed to cast value of type '" << fromType << "' to type '" << toType << "'";
        m_castWhat = ss.str();
    }
    template<class From, class To>
    void buildMessage() { buildMessage(type_name<From>(), type_name<To>()); }

    const char* what() const noexcept override { return m_castWhat.c_str(); }

private:
    std::string m_castWhat;
};

template<class From, class To>
[[noreturn]] void throw_cast_exception()
{
    cast_exception e;
    e.buildMessage<From, To>();
    throw e;
}

} // namespace stdext
