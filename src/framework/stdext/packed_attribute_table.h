#pragma once

#include "packed_any.h"
#include "report.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <utility>

namespace stdext {

// A small table of values by key for objects that exist by the hundred
// thousand: an entries pointer and an 8-bit count (9 bytes, alignment 1), the
// entries {key, packed_any} stored without gaps. Setting a new key grows the
// array by exactly one entry, so the entries stay in first-set order. At most
// 255 keys fit; a new key beyond them is refused with an error report.
template<class Key>
class packed_attribute_table
{
    static_assert(std::is_integral_v<Key> && std::is_unsigned_v<Key> && sizeof(Key) <= 2,
                  "keys are 8- or 16-bit unsigned integers");

public:
    static constexpr size_t max_entries = 255;

    struct entry
    {
        Key key() const
        {
            Key k;
            std::memcpy(&k, keyBytes, sizeof(Key));
            return k;
        }
        void setKey(Key k) { std::memcpy(keyBytes, &k, sizeof(Key)); }

        unsigned char keyBytes[sizeof(Key)];
        packed_any value;
    };
    static_assert(sizeof(entry) == sizeof(Key) + sizeof(packed_any) && alignof(entry) == 1);

    packed_attribute_table() noexcept { setEntries(nullptr); }
    packed_attribute_table(const packed_attribute_table& other)
    {
        setEntries(nullptr);
        if(other.m_count == 0)
            return;
        entry* copy = allocate(other.m_count);
        size_t built = 0;
        try {
            for(; built < other.m_count; ++built)
                construct(copy[built], other.entries()[built].key(), other.entries()[built].value);
        } catch(...) {
            destroy(copy, built);
            throw;
        }
        setEntries(copy);
        m_count = other.m_count;
    }
    packed_attribute_table(packed_attribute_table&& other) noexcept : m_count(other.m_count)
    {
        std::memcpy(m_entries, other.m_entries, sizeof(m_entries));
        other.setEntries(nullptr);
        other.m_count = 0;
    }
    ~packed_attribute_table() { destroy(entries(), m_count); }

    packed_attribute_table& operator=(const packed_attribute_table& other)
    {
        packed_attribute_table(other).swap(*this);
        return *this;
    }
    packed_attribute_table& operator=(packed_attribute_table&& other) noexcept
    {
        packed_attribute_table(std::move(other)).swap(*this);
        return *this;
    }
    void swap(packed_attribute_table& other) noexcept
    {
        unsigned char held[sizeof(m_entries)];
        std::memcpy(held, m_entries, sizeof(held));
        std::memcpy(m_entries, other.m_entries, sizeof(held));
        std::memcpy(other.m_entries, held, sizeof(held));
        std::swap(m_count, other.m_count);
    }

    // Replaces the value of a held key; otherwise appends the key. False when
    // the key is new and the table is full (nothing changes then).
    template<class T>
    bool set(Key key, const T& value)
    {
        if(entry* found = find(key)) {
            found->value = packed_any(value);
            return true;
        }
        if(m_count >= max_entries) {
            report_error("attribute table is full (" + std::to_string(max_entries) + " keys): key " +
                         std::to_string(unsigned(key)) + " is not stored");
            return false;
        }
        packed_any held(value);
        entry* grown = allocate(m_count + 1u);
        entry* old = entries();
        for(size_t i = 0; i < m_count; ++i)
            construct(grown[i], old[i].key(), std::move(old[i].value));
        construct(grown[m_count], key, std::move(held));
        destroy(old, m_count);
        setEntries(grown);
        ++m_count;
        return true;
    }

    // The value of the key read as T, or T's default (0, an empty text, the
    // default position) when the key is absent.
    template<class T>
    T get(Key key) const
    {
        const entry* found = find(key);
        if(!found || found->value.empty())
            return T();
        return found->value.template get<T>();
    }

    // Drops the key, keeping the order of the others; false when it is not held.
    bool remove(Key key)
    {
        entry* found = find(key);
        if(!found)
            return false;
        entry* old = entries();
        const size_t index = size_t(found - old);
        entry* shrunk = m_count > 1 ? allocate(m_count - 1u) : nullptr;
        for(size_t i = 0, kept = 0; i < m_count; ++i) {
            if(i != index)
                construct(shrunk[kept++], old[i].key(), std::move(old[i].value));
        }
        destroy(old, m_count);
        setEntries(shrunk);
        --m_count;
        return true;
    }

    bool has(Key key) const { return find(key) != nullptr; }
    size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // The key of the entry at the index (first-set order); index < size().
    Key keyAt(size_t index) const { return entries()[index].key(); }

private:
    entry* entries() const noexcept
    {
        entry* p;
        std::memcpy(&p, m_entries, sizeof(p));
        return p;
    }
    void setEntries(entry* p) noexcept { std::memcpy(m_entries, &p, sizeof(p)); }

    entry* find(Key key) const
    {
        entry* all = entries();
        for(size_t i = 0; i < m_count; ++i) {
            if(all[i].key() == key)
                return &all[i];
        }
        return nullptr;
    }

    static entry* allocate(size_t count) { return static_cast<entry*>(::operator new(count * sizeof(entry))); }
    template<class Value>
    static void construct(entry& slot, Key key, Value&& value)
    {
        new(&slot.value) packed_any(std::forward<Value>(value));
        slot.setKey(key);
    }
    static void destroy(entry* all, size_t count) noexcept
    {
        if(!all)
            return;
        for(size_t i = 0; i < count; ++i)
            all[i].value.~packed_any();
        ::operator delete(all);
    }

    unsigned char m_entries[sizeof(void*)];
    uint8_t m_count = 0;
};

static_assert(sizeof(packed_attribute_table<uint8_t>::entry) == 10);
static_assert(sizeof(packed_attribute_table<uint16_t>::entry) == 11);
static_assert(sizeof(packed_attribute_table<uint8_t>) == sizeof(void*) + 1 && alignof(packed_attribute_table<uint8_t>) == 1);

} // namespace stdext
