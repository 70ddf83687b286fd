#pragma once

#include <framework/stdext/any.h>

#include <cstdint>
#include <vector>

// Slots indexed by an 8-bit id, each empty or holding one value. Setting a
// slot grows the list to id + 1 slots; removing one empties it.
class AttributeMap
{
public:
    bool has(uint8_t id) const { return id < m_slots.size() && !m_slots[id].empty(); }

    template<class T>
    void set(uint8_t id, const T& value)
    {
        if(id >= m_slots.size())
            m_slots.resize(static_cast<size_t>(id) + 1);
        m_slots[id] = stdext::any(value);
    }

    void remove(uint8_t id)
    {
        if(id < m_slots.size())
            m_slots[id] = stdext::any();
    }

    // The held value; throws stdext::exception when the slot is empty or holds another type.
    template<class T>
    const T& get(uint8_t id) const
    {
        static const stdext::any none;
        return (id < m_slots.size() ? m_slots[id] : none).get<T>();
    }

    // The held value, or `def` when the slot is empty.
    template<class T>
    T get(uint8_t id, const T& def) const { return has(id) ? get<T>(id) : def; }

    size_t slotCount() const { return m_slots.size(); }
    void clear() { m_slots.clear(); }

private:
    std::vector<stdext::any> m_slots;
};
