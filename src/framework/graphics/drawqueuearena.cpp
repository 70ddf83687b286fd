/*
 * Moves the arena on to its next block, reusing one kept from before a rewind where possible.
 */
#include "drawqueuearena.h"

void* DrawQueueArena::allocateInNextBlock(size_t bytes)
{
    // An arena that has no blocks yet stays at index 0, where its first one is added.
    if(m_block < m_blocks.size())
        ++m_block;
    if(m_block == m_blocks.size())
        m_blocks.push_back(std::make_unique_for_overwrite<std::byte[]>(BlockBytes));
    m_used = bytes;
    return m_blocks[m_block].get();
}
