#pragma once

#include "demangle.h"
#include "exception.h"
#include "value_holder.h"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <typeinfo>
#include <utility>

namespace stdext {

// A 9-byte value holder for tightly packed attribute arrays: an 8-byte word and
// a flag. Numbers and enumerations of at most 8 bytes sit in the word itself
// (flag 1); other values (text, positions) live in a heap holder whose pointer
// the word keeps (flag 0; a null pointer is the empty holder).
class packed_any
{
public:
    using placeholder = detail::value_placeholder;
    template<class T>
    using holder = detail::value_holder<T>;

    template<class T>
    static constexpr bool stored_inline = (std::is_arithmetic_v<T> || std::is_enum_v<T>) && sizeof(T) <= 8;

    packed_any() noexcept { setPointer(nullptr); }
    template<class T, class = std::enable_if_t<!std::is_same_v<std::decay_t<T>, packed_any>>>
    packed_any(const T& value)
    {
        if constexpr(stored_inline<T>) {
            std::memset(m_word, 0, sizeof(m_word));
            std::memcpy(m_word, &value, sizeof(T));
            m_inline = 1;
        } else
            setPointer(new holder<T>(value));
    }
    packed_any(const packed_any& other) : m_inline(other.m_inline)
    {
        if(m_inline)
            std::memcpy(m_word, other.m_word, sizeof(m_word));
        else {
            placeholder* content = other.pointer();
            setPointer(content ? content->clone() : nullptr);
        }
    }
    packed_any(packed_any&& other) noexcept : m_inline(other.m_inline)
    {
        std::memcpy(m_word, other.m_word, sizeof(m_word));
        other.setPointer(nullptr);
    }
    ~packed_any()
    {
        if(!m_inline)
            delete pointer();
    }

    packed_any& operator=(const packed_any& other) { packed_any(other).swap(*this); return *this; }
    packed_any& operator=(packed_any&& other) noexcept { packed_any(std::move(other)).swap(*this); return *this; }
    void swap(packed_any& other) noexcept
    {
        std::swap(m_inline, other.m_inline);
        unsigned char word[8];
        std::memcpy(word, m_word, sizeof(word));
        std::memcpy(m_word, other.m_word, sizeof(word));
        std::memcpy(other.m_word, word, sizeof(word));
    }

    bool empty() const noexcept { return !m_inline && pointer() == nullptr; }
    bool isInline() const noexcept { return m_inline != 0; }

    // The held value. Inline values are read back as the type asked for (the
    // caller knows what it stored); a held object of another type, or an inline
    // or empty slot read as an object, throws stdext::exception.
    template<class T>
    T get() const
    {
        if constexpr(stored_inline<T>) {
            if(!m_inline)
                throw exception("packed value is not a number: cannot read it as '" + demangle_type<T>() + "'");
            T value;
            std::memcpy(&value, m_word, sizeof(T));
            return value;
        } else {
            placeholder* content = m_inline ? nullptr : pointer();
            if(!content || content->type() != typeid(T))
                throw exception("packed value cannot be read as '" + demangle_type<T>() + "'");
            return static_cast<const holder<T>*>(content)->held;
        }
    }

private:
    placeholder* pointer() const noexcept
    {
        placeholder* p;
        std::memcpy(&p, m_word, sizeof(p));
        return p;
    }
    void setPointer(placeholder* p) noexcept
    {
        std::memset(m_word, 0, sizeof(m_word));
        std::memcpy(m_word, &p, sizeof(p));
        m_inline = 0;
    }

    unsigned char m_word[8];
    uint8_t m_inline = 0;
};

static_assert(sizeof(packed_any) == 9 && alignof(packed_any) == 1);

} // namespace stdext
