#pragma once

#include "demangle.h"
#include "exception.h"
#include "value_holder.h"

#include <typeinfo>
#include <utility>

namespace stdext {

// A type-erased value held on the heap; empty when it holds nothing.
class any
{
public:
    using placeholder = detail::value_placeholder;
    template<class T>
    using holder = detail::value_holder<T>;

    any() noexcept = default;
    template<class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, any>>>
    any(const T& value) : m_content(new holder<T>(value)) {}
    any(const any& other) : m_content(other.m_content ? other.m_content->clone() : nullptr) {}
    any(any&& other) noexcept : m_content(std::exchange(other.m_content, nullptr)) {}
    ~any() { delete m_content; }

    any& operator=(const any& other) { any(other).swap(*this); return *this; }
    any& operator=(any&& other) noexcept { any(std::move(other)).swap(*this); return *this; }
    void swap(any& other) noexcept { std::swap(m_content, other.m_content); }

    bool empty() const noexcept { return m_content == nullptr; }
    // The held value's type; typeid(void) when empty.
    const std::type_info& type() const { return m_content ? m_content->type() : typeid(void); }

    // The held value; throws stdext::exception when it is not a T.
    template<class T>
    const T& get() const
    {
        if(!m_content || m_content->type() != typeid(T))
            throw exception("cannot read a value of type '" + demangle_name(type().name()) + "' as '" + demangle_type<T>() + "'");
        return static_cast<const holder<T>*>(m_content)->held;
    }

private:
    placeholder* m_content = nullptr;
};

template<class T>
const T& any_cast(const any& value) { return value.get<T>(); }

} // namespace stdext
