#include "floorblocks.h"

#include "chunkpool.h"

// The address sanitizer sees use after free only in memory of its own allocator.
#if defined(__SANITIZE_ADDRESS__)
void* TileBlock::operator new(size_t bytes) { return ::operator new(bytes); }

void TileBlock::operator delete(void* block) { ::operator delete(block); }
#else
namespace {

// Never destroyed: the blocks of static maps may end after them.
ChunkPool& blockPool()
{
    static ChunkPool* const pool = new ChunkPool(sizeof(TileBlock));
    return *pool;
}

} // namespace

void* TileBlock::operator new(size_t) { return blockPool().allocate(); }

void TileBlock::operator delete(void* block) { blockPool().release(block); }
#endif

constinit TileBlock FloorBlocks::s_noBlock;

FloorBlocks::Page* FloorBlocks::emptyPage()
{
    static Page page = [] {
        Page entries;
        entries.fill(&s_noBlock);
        return entries;
    }();
    return &page;
}

FloorBlocks::FloorBlocks() { m_pages.fill(emptyPage()); }

FloorBlocks::~FloorBlocks() { clear(); }

TileBlock& FloorBlocks::findOrCreate(uint32_t key)
{
    if(TileBlock* block = find(key))
        return *block;
    Page*& page = m_pages[pageOf(key)];
    if(page == emptyPage()) {
        page = new Page(*emptyPage());
        ++m_ownedPages;
    }
    auto& owned = m_blocks[key];
    owned = std::make_unique<TileBlock>();
    (*page)[entryOf(key)] = owned.get();
    return *owned;
}

void FloorBlocks::erase(uint32_t key)
{
    const auto owned = m_blocks.find(key);
    if(owned == m_blocks.end())
        return;
    (*m_pages[pageOf(key)])[entryOf(key)] = &s_noBlock;
    m_blocks.erase(owned);
}

void FloorBlocks::clear()
{
    // Blocks live only on owned pages: an untouched floor has nothing to walk.
    if(m_ownedPages == 0)
        return;
    m_ownedPages = 0;
    Page* const empty = emptyPage();
    for(Page*& page : m_pages) {
        if(page != empty)
            delete page;
        page = empty;
    }
    m_blocks.clear();
}
