#pragma once

#include <cstddef>
#include <mutex>
#include <vector>

// Storage for objects of one size that are walked in any order: slots cut
// in order from 2 MiB chunks, each aligned to its size and offered to the
// system as a huge page. Freed slots are reused; chunks are kept until the
// pool ends. Safe from any thread.
class ChunkPool
{
public:
    explicit ChunkPool(std::size_t slotBytes);
    // Every slot must have been released.
    ~ChunkPool();
    ChunkPool(const ChunkPool&) = delete;
    ChunkPool& operator=(const ChunkPool&) = delete;

    // Room for one object of the slot size, aligned as for new.
    void* allocate();
    void release(void* slot);

private:
    std::mutex m_mutex;
    const std::size_t m_slotBytes;
    void* m_freed = nullptr; // released slots, each holding the next one's address
    char* m_next = nullptr;  // the current chunk's first unused slot
    char* m_end = nullptr;   // the end of its last whole slot
    std::vector<char*> m_chunks;
};
