#pragma once

#include "minimap.h"

#include <framework/core/filestream.h>

// The minimap that colours every seen square itself: one texture per block,
// the records kept in the VKMM file.
class MinimapCasual : public Minimap
{
public:
    void terminate() override { clean(); }
    void update(const Position&, const Rect&, float, bool) override {}
    void draw(const Rect& screenRect, const Position& mapCenter, float scale, const Color& color,
              const std::string& shader) override;
    Position getTilePosition(const Point& point, const Rect& screenRect, const Position& mapCenter, float scale) override;
    Rect getTileRect(const Position& position, const Rect& screenRect, const Position& mapCenter, float scale) override;
    void updateTile(const Position& position, const TilePtr& tile) override;
    // The most blocks a load leaves the minimap with, about 100 MB of records:
    // a file of small compressed blocks could otherwise name every block of
    // the world (16 million, 200 GB). Further new blocks are left out with a warning.
    static constexpr size_t MaxLoadedBlocks = 8192;

    // Logs and answers false when the file cannot be read; a damaged block
    // ends the reading quietly, keeping the blocks before it.
    bool loadVkmm(const std::string& fileName) override;
    // The reading of loadVkmm from an open stream: throws where it would log.
    void readVkmm(const FileStreamPtr& in);
    // Relative to the write directory; the previous file is replaced only by
    // a complete one that is not smaller.
    void saveVkmm(const std::string& fileName) override;
    bool isHdMinimap() override { return false; }
    void setFullView() override {}
    void setNormalView() override {}
    void afterLoad() override {}
    void saveMinimap() override {}
    void initFramebuffer() override {}
    void initWorkerThereads() override {}
    void afterTileUpdate() override {}
    Position clampPosition(const Position& position) override { return position; }

    MinimapBlock& getBlock(const Position& position);
    bool hasBlock(const Position& position) const { return m_records.hasBlock(position); }

    // The 64 x 64 picture of the block's colours; null when it has none.
    static TexturePtr makeTexture(const MinimapBlock& block);

private:
    void writeVkmm(const FileStreamPtr& out) const;
};
