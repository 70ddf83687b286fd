#pragma once

#include <cstddef>
#include <vector>

// One value per animation phase. Most thing types have one phase: the first
// value sits in the list itself, so that such a list costs no allocation.
template<class T>
class PhaseList
{
public:
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    T& operator[](size_t phase) { return phase == 0 ? m_first : m_rest[phase - 1]; }
    const T& operator[](size_t phase) const { return phase == 0 ? m_first : m_rest[phase - 1]; }

    // count copies of the value.
    void assign(size_t count, const T& value)
    {
        m_first = count > 0 ? value : T();
        m_rest.assign(count > 1 ? count - 1 : 0, value);
        m_size = count;
    }
    void clear() { assign(0, T()); }

private:
    T m_first{};
    std::vector<T> m_rest;
    size_t m_size = 0;
};
