#pragma once

#include <cstddef>
#include <vector>

// One value per animation phase, all default until written. Most thing types
// have one phase: the first value sits in the list itself, and the others get
// their storage on the first write to one of them, so that a list of a type
// that is never drawn costs no allocation.
template<class T>
class PhaseList
{
public:
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

    T& operator[](size_t phase)
    {
        if(phase == 0)
            return m_first;
        if(m_rest.size() + 1 < m_size)
            m_rest.resize(m_size - 1);
        return m_rest[phase - 1];
    }
    const T& operator[](size_t phase) const
    {
        static const T none{};
        if(phase == 0)
            return m_first;
        return phase - 1 < m_rest.size() ? m_rest[phase - 1] : none;
    }

    // The phase's value when the list holds it (the first always), else null: a read that allocates nothing.
    const T* find(size_t phase) const
    {
        if(phase == 0)
            return &m_first;
        return phase - 1 < m_rest.size() ? &m_rest[phase - 1] : nullptr;
    }

    // count default values.
    void reset(size_t count)
    {
        m_first = T();
        m_rest.clear();
        m_size = count;
    }
    void clear() { reset(0); }

private:
    T m_first{};
    std::vector<T> m_rest;
    size_t m_size = 0;
};
