#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include <framework/stdext/exception.h>

// A buffer of trivially copyable elements that only grows. Growth in the
// multiplying way quadruples the capacity until the requested size fits; the
// elements beyond the old size are zero-filled.
template<class T>
class GrowableBuffer
{
    static_assert(std::is_trivially_copyable_v<T>, "GrowableBuffer holds plain values");

public:
    explicit GrowableBuffer(uint32_t capacity = 0) : m_capacity(capacity)
    {
        if(capacity > 0)
            m_data = std::make_unique_for_overwrite<T[]>(capacity);
    }

    uint32_t size() const { return m_size; }
    uint32_t capacity() const { return m_capacity; }
    T* data() { return m_data.get(); }
    const T* data() const { return m_data.get(); }
    T& operator[](uint32_t i) { return m_data[i]; }
    const T& operator[](uint32_t i) const { return m_data[i]; }

    // Makes size() at least n. With exact set, a reallocation holds exactly n
    // elements. Throws when the capacity cannot reach n within 32 bits.
    void grow(uint64_t n, bool exact = false)
    {
        if(n <= m_size)
            return;
        if(n > UINT32_MAX)
            stdext::throw_exception("GrowableBuffer: size exceeds 32 bits");
        if(n > m_capacity) {
            uint64_t capacity = n;
            if(!exact) {
                if(m_capacity == 0)
                    stdext::throw_exception("GrowableBuffer: buffer has been released");
                capacity = m_capacity;
                while(capacity < n)
                    capacity *= 4;
                if(capacity > UINT32_MAX)
                    stdext::throw_exception("GrowableBuffer: capacity exceeds 32 bits");
            }
            auto grown = std::make_unique_for_overwrite<T[]>(capacity);
            if(m_size > 0)
                std::memcpy(grown.get(), m_data.get(), m_size * sizeof(T));
            m_data = std::move(grown);
            m_capacity = static_cast<uint32_t>(capacity);
        }
        std::memset(static_cast<void*>(m_data.get() + m_size), 0, (n - m_size) * sizeof(T));
        m_size = static_cast<uint32_t>(n);
    }

    void append(const T& value)
    {
        grow(uint64_t(m_size) + 1);
        m_data[m_size - 1] = value;
    }

    // Frees the elements: size and capacity become 0.
    void release()
    {
        m_data.reset();
        m_size = 0;
        m_capacity = 0;
    }

private:
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
    std::unique_ptr<T[]> m_data;
};
