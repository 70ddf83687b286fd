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
// Flags (bool values) live in two bit sets; small plain values sit inline in
// a short list of entries, other values in a heap holder, so that a thing type
// with a few flags and numbers costs at most one allocation.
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
            eraseEntry(id);
            put(m_true, id, value);
        } else {
            Entry* entry = findEntry(id);
            if(!entry) {
                if(m_entries.capacity() == 0)
                    m_entries.reserve(2);
                entry = &m_entries.emplace_back();
                entry->id = id;
            }
            entry->assign(value);
        }
    }

    void remove(uint8_t id)
    {
        if(id >= m_slotCount)
            return;
        put(m_present, id, false);
        put(m_true, id, false);
        eraseEntry(id);
    }

    // The held value; throws stdext::exception when the slot is empty or holds another type.
    template<class T>
    const T& get(uint8_t id) const
    {
        if constexpr(std::is_same_v<T, bool>) {
            if(has(id) && !findEntry(id)) {
                static const bool values[2] = {false, true};
                return values[test(m_true, id) ? 1 : 0];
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
        m_true = {};
        m_entries.clear();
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
        for(const Entry& entry : m_entries) {
            if(entry.id == id)
                return &entry;
        }
        return nullptr;
    }
    Entry* findEntry(uint8_t id) { return const_cast<Entry*>(static_cast<const AttributeMap*>(this)->findEntry(id)); }
    void eraseEntry(uint8_t id)
    {
        for(auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if(it->id == id) {
                m_entries.erase(it);
                return;
            }
        }
    }

    Bits m_present{};
    Bits m_true{};
    std::vector<Entry> m_entries;
    uint16_t m_slotCount = 0;
};
