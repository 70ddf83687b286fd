/*
 * Keeps a value of any copyable type behind one base class, so that an owner with only a base
 * pointer can ask its type, copy it and delete it.
 */
#pragma once

#include <typeinfo>

namespace stdext::detail {

// The heap holder family of the type-erased value holders.
class value_placeholder
{
public:
    virtual ~value_placeholder() = default;
    virtual const std::type_info& type() const = 0;
    // Returns a new heap object, which the caller has to delete.
    virtual value_placeholder* clone() const = 0;
};

template<class T>
class value_holder : public value_placeholder
{
public:
    explicit value_holder(const T& value) : held(value) {}
    const std::type_info& type() const override { return typeid(T); }
    value_placeholder* clone() const override { return new value_holder(held); }
    T held;
};

} // namespace stdext::detail
