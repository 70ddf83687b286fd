#pragma once

#include <framework/stdext/any.h>
#include <framework/stdext/demangle.h>
#include <framework/stdext/exception.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <typeinfo>
#include <vector>

// Slots indexed by an 8-bit id, each empty or holding one value. Setting a
// slot grows the list to id + 1 slots; removing one empties it.
//
// Set slots are bits; a set flag (bool true) is the bit alone, and other
// values, false included, are entries: the first two in the map itself, small
// plain ones inline and others in a heap holder, so that a thing type with
// flags and two numbers costs no allocation.
class AttributeMap
{
public:
    bool has(uint8_t id) const { return test(m_present, id); }

    template<class T>
    void set(uint8_t id, const T& value)
    {
        if(id >= m_slotCount)
            m_slotCount = static_cast<uint16_t>(id + 1);
        put(m_present, id, true);
        if constexpr(std::is_same_v<T, bool>) {
            if(value) {
                eraseEntry(id);
                return;
            }
        }
        Entry* entry = findEntry(id);
        if(!entry)
            entry = &newEntry(id);
        entry->assign(value);
    }

    void remove(uint8_t id)
    {
        if(id >= m_slotCount)
            return;
        put(m_present, id, false);
        eraseEntry(id);
    }

    // The held value; throws stdext::exception when the slot is empty or holds another type.
    template<class T>
    const T& get(uint8_t id) const
    {
        if constexpr(std::is_same_v<T, bool>) {
            if(has(id) && !findEntry(id)) {
                static const bool set = true;
                return set;
            }
        }
        const Entry* entry = findEntry(id);
        if(!entry)
            throw mismatch<T>(has(id) ? typeid(bool) : typeid(void));
        return entry->template get<T>();
    }

    // The held value, or `def` when the slot is empty.
    template<class T>
    T get(uint8_t id, const T& def) const { return has(id) ? get<T>(id) : def; }

    size_t slotCount() const { return m_slotCount; }
    void clear()
    {
        m_present = {};
        m_inline = {};
        m_inlineCount = 0;
        m_more.clear();
        m_slotCount = 0;
    }

private:
    using Bits = std::array<uint64_t, 4>;

    static bool test(const Bits& bits, uint8_t id) { return (bits[id / 64] >> (id % 64)) & 1u; }
    static void put(Bits& bits, uint8_t id, bool on)
    {
        const uint64_t mask = uint64_t(1) << (id % 64);
        bits[id / 64] = on ? bits[id / 64] | mask : bits[id / 64] & ~mask;
    }

    template<class T>
    static stdext::exception mismatch(const std::type_info& held)
    {
        return stdext::exception("cannot read a value of type '" + stdext::demangle_name(held.name()) + "' as '" +
                                 stdext::demangle_type<T>() + "'");
    }

    // One value that is no flag: inline when small and plain, else held by an any.
    struct Entry
    {
        template<class T>
        static constexpr bool stored_inline = std::is_trivially_copyable_v<T> && sizeof(T) <= 16 && alignof(T) <= 8;

        template<class T>
        void assign(const T& value)
        {
            if constexpr(stored_inline<T>) {
                held = stdext::any();
                inlineType = &typeid(T);
                std::memcpy(bytes, &value, sizeof(T));
            } else {
                held = stdext::any(value);
                inlineType = nullptr;
            }
        }

        template<class T>
        const T& get() const
        {
            if constexpr(stored_inline<T>) {
                if(!inlineType || *inlineType != typeid(T))
                    throw mismatch<T>(inlineType ? *inlineType : held.type());
                return *std::launder(reinterpret_cast<const T*>(bytes));
            } else {
                if(inlineType)
                    throw mismatch<T>(*inlineType);
                return held.get<T>();
            }
        }

        alignas(8) unsigned char bytes[16] = {};
        const std::type_info* inlineType = nullptr;
        stdext::any held;
        uint8_t id = 0;
    };

    const Entry* findEntry(uint8_t id) const
    {
        for(uint8_t i = 0; i < m_inlineCount; ++i) {
            if(m_inline[i].id == id)
                return &m_inline[i];
        }
        for(const Entry& entry : m_more) {
            if(entry.id == id)
                return &entry;
        }
        return nullptr;
    }
    Entry* findEntry(uint8_t id) { return const_cast<Entry*>(static_cast<const AttributeMap*>(this)->findEntry(id)); }
    Entry& newEntry(uint8_t id)
    {
        Entry& entry = m_inlineCount < m_inline.size() ? m_inline[m_inlineCount++] : m_more.emplace_back();
        entry.id = id;
        return entry;
    }
    void eraseEntry(uint8_t id)
    {
        for(uint8_t i = 0; i < m_inlineCount; ++i) {
            if(m_inline[i].id != id)
                continue;
            // The hole is filled from the heap list, else by the last inline entry.
            if(!m_more.empty()) {
                m_inline[i] = std::move(m_more.back());
                m_more.pop_back();
            } else {
                --m_inlineCount;
                if(i != m_inlineCount)
                    m_inline[i] = std::move(m_inline[m_inlineCount]);
                m_inline[m_inlineCount] = Entry();
            }
            return;
        }
        for(auto it = m_more.begin(); it != m_more.end(); ++it) {
            if(it->id == id) {
                m_more.erase(it);
                return;
            }
        }
    }

    Bits m_present{};
    // The first values in the map itself; a type rarely has more.
    std::array<Entry, 2> m_inline{};
    std::vector<Entry> m_more;
    uint16_t m_slotCount = 0;
    uint8_t m_inlineCount = 0;
};
