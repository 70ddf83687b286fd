/*
 * Hands out equal slots from large mapped chunks. A request takes the most recently freed slot
 * first, then the next unused one, and maps a new chunk only when both run out. Free slots store
 * the list links themselves, so the list costs no extra memory.
 */
#include "chunkpool.h"

#include <cstdint>
#include <new>

#include <sys/mman.h>

namespace {

constexpr size_t ChunkBytes = size_t(2) << 20;
constexpr size_t SlotAlignment = alignof(std::max_align_t);

// A chunk aligned to its size, asked to be backed by a huge page.
char* mapChunk()
{
    // Twice the size is mapped because mmap only promises page alignment; a range this long must
    // hold one aligned chunk.
    void* const raw = mmap(nullptr, 2 * ChunkBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if(raw == MAP_FAILED)
        throw std::bad_alloc();
    const uintptr_t start = uintptr_t(raw);
    // Rounds up to the next 2 MiB boundary: a start 1 MiB past one moves up by 1 MiB, leaving 1
    // MiB to unmap on each side.
    const uintptr_t aligned = (start + ChunkBytes - 1) & ~uintptr_t(ChunkBytes - 1);
    if(aligned > start)
        munmap(raw, aligned - start);
    munmap(reinterpret_cast<void*>(aligned + ChunkBytes), start + ChunkBytes - aligned);
    char* const chunk = reinterpret_cast<char*>(aligned);
    // Only a hint: the result is ignored, as the chunk works with ordinary pages too.
    madvise(chunk, ChunkBytes, MADV_HUGEPAGE);
    return chunk;
}

} // namespace

// With an alignment of 16, a request for 40 bytes gives slots of 48.
ChunkPool::ChunkPool(size_t slotBytes) : m_slotBytes((slotBytes + SlotAlignment - 1) / SlotAlignment * SlotAlignment) {}

ChunkPool::~ChunkPool()
{
    for(char* chunk : m_chunks)
        munmap(chunk, ChunkBytes);
}

void* ChunkPool::allocate()
{
    const std::lock_guard lock(m_mutex);
    if(void* const slot = m_freed) {
        // The link must be read before the slot is handed out, since the caller will overwrite it.
        m_freed = *static_cast<void**>(slot);
        return slot;
    }
    if(m_next == m_end) {
        // Reserving first means push_back cannot throw and lose a chunk that is already mapped.
        m_chunks.reserve(m_chunks.size() + 1);
        m_next = mapChunk();
        m_chunks.push_back(m_next);
        // Slots of 48 bytes fit 43690 times, so the last 32 bytes of the chunk stay unused.
        m_end = m_next + ChunkBytes / m_slotBytes * m_slotBytes;
    }
    void* const slot = m_next;
    m_next += m_slotBytes;
    return slot;
}

// The slot's first bytes are overwritten with the link, so the object in it must already be
// destroyed.
void ChunkPool::release(void* slot)
{
    if(!slot)
        return;
    const std::lock_guard lock(m_mutex);
    *static_cast<void**>(slot) = m_freed;
    m_freed = slot;
}
