#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// The memory of one draw queue's items: handed out in order from blocks
// that are kept and reused after a rewind. Frees nothing alone: its owner
// destroys the objects placed in it before rewinding or going.
class DrawQueueArena
{
public:
    DrawQueueArena() = default;
    DrawQueueArena(const DrawQueueArena&) = delete;
    DrawQueueArena& operator=(const DrawQueueArena&) = delete;

    // At most BlockBytes.
    void* allocate(size_t bytes)
    {
        bytes = (bytes + Alignment - 1) & ~(Alignment - 1);
        if(m_block < m_blocks.size() && m_used + bytes <= BlockBytes) {
            void* at = m_blocks[m_block].get() + m_used;
            m_used += bytes;
            return at;
        }
        return allocateInNextBlock(bytes);
    }
    void rewind()
    {
        m_block = 0;
        m_used = 0;
    }

    static constexpr size_t Alignment = alignof(std::max_align_t);
    static constexpr size_t BlockBytes = 16384;

private:
    void* allocateInNextBlock(size_t bytes);

    std::vector<std::unique_ptr<std::byte[]>> m_blocks;
    size_t m_block = 0;
    size_t m_used = 0;
};
