#pragma once

#include <exception>
#include <string>

namespace stdext {

// Base of the program's exceptions: one message text.
class exception : public std::exception
{
public:
    exception() = default;
    explicit exception(std::string message) : m_what(std::move(message)) {}

    const char* what() const noexcept override { return m_what.c_str(); }

protected:
    std::string m_what;
};

[[noreturn]] inline void throw_exception(const std::string& message) { throw exception(message); }

} // namespace stdext
