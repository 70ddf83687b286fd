#include "floorblocks.h"

FloorBlocks::FloorBlocks() : m_pages(size_t(PagesPerRow) * PagesPerRow) {}

TileBlock& FloorBlocks::findOrCreate(uint32_t key)
{
    if(TileBlock* block = find(key))
        return *block;
    std::unique_ptr<Page>& page = m_pages[pageOf(key)];
    if(!page)
        page = std::make_unique<Page>(Page{});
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
    (*m_pages[pageOf(key)])[entryOf(key)] = nullptr;
    m_blocks.erase(owned);
}

void FloorBlocks::clear()
{
    for(std::unique_ptr<Page>& page : m_pages)
        page.reset();
    m_blocks.clear();
}
