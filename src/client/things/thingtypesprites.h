#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// The sprite ids of a thing type: up to four in the list itself, more in one
// heap array, so that most types of a file cost no allocation for them.
class SpriteIdList
{
public:
    using value_type = uint32_t;
    using iterator = const uint32_t*;
    using const_iterator = const uint32_t*;

    SpriteIdList() = default;
    SpriteIdList(const SpriteIdList&) = delete;
    SpriteIdList& operator=(const SpriteIdList&) = delete;
    ~SpriteIdList()
    {
        if(!isInline())
            delete[] m_heap;
    }

    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }
    const uint32_t* data() const { return isInline() ? m_inline : m_heap; }
    uint32_t* data() { return isInline() ? m_inline : m_heap; }
    const uint32_t* begin() const { return data(); }
    const uint32_t* end() const { return data() + m_size; }
    uint32_t operator[](size_t index) const { return data()[index]; }

    // To `count` ids, the first ones kept and the new ones 0.
    void resize(size_t count)
    {
        const size_t kept = std::min(count, size_t(m_size));
        if(count <= InlineCount) {
            uint32_t ids[InlineCount] = {};
            std::copy_n(data(), kept, ids);
            release();
            std::copy_n(ids, InlineCount, m_inline);
        } else {
            uint32_t* ids = new uint32_t[count]();
            std::copy_n(data(), kept, ids);
            release();
            m_heap = ids;
        }
        m_size = static_cast<uint32_t>(count);
    }
    void assign(const std::vector<uint32_t>& ids)
    {
        resize(ids.size());
        std::copy(ids.begin(), ids.end(), data());
    }
    std::vector<uint32_t> toVector() const { return std::vector<uint32_t>(begin(), end()); }

    friend bool operator==(const SpriteIdList& list, const std::vector<uint32_t>& ids)
    {
        return std::equal(list.begin(), list.end(), ids.begin(), ids.end());
    }

private:
    static constexpr size_t InlineCount = 4;

    bool isInline() const { return m_size <= InlineCount; }
    void release()
    {
        if(!isInline())
            delete[] m_heap;
        m_size = 0;
    }

    union
    {
        uint32_t m_inline[InlineCount] = {};
        uint32_t* m_heap;
    };
    uint32_t m_size = 0;
};
