#pragma once

#include <client/map/minimaphd.h>

#include <cstdint>
#include <vector>

// What the HD minimap keeps that no operation reports, for tests.
class MinimapHDAccess
{
public:
    static size_t imageCount(const MinimapHD& hd, int floor) { return hd.m_images[size_t(floor)].size(); }
    static bool hasImage(const MinimapHD& hd, int x, int y, int floor)
    {
        return hd.m_images[size_t(floor)].count(MinimapHD::imageKey(x, y)) != 0;
    }
    static int imageSize(const MinimapHD& hd) { return hd.m_imageSize; }
    static bool rebuildNeeded(const MinimapHD& hd) { return hd.m_rebuildNeeded; }
    static void clearRebuild(MinimapHD& hd) { hd.m_rebuildNeeded = false; }
    // The grid of columns x rows images around (cx, cy) on the floor, as an update leaves it.
    static void setGrid(MinimapHD& hd, int columns, int rows, int cx, int cy, int floor)
    {
        hd.m_gridColumns = columns;
        hd.m_gridRows = rows;
        hd.m_floor = floor;
        hd.rebuildGrid(cx, cy);
        hd.m_gridCentreX = cx;
        hd.m_gridCentreY = cy;
    }
    // Scrolls as an update to the new centre does.
    static void scrollTo(MinimapHD& hd, int cx, int cy)
    {
        const int dx = cx - hd.m_gridCentreX, dy = cy - hd.m_gridCentreY;
        if(dy != 0)
            hd.scrollRows(dx, dy);
        if(dx != 0)
            hd.scrollColumns(dx, cy);
        hd.m_gridCentreX = cx;
        hd.m_gridCentreY = cy;
    }
    // The first pixel of each cell's image (0 where the cell is empty), column by column.
    static std::vector<std::vector<uint32_t>> cells(const MinimapHD& hd)
    {
        std::vector<std::vector<uint32_t>> out;
        for(const auto& column : hd.m_grid) {
            out.emplace_back();
            for(const TexturePtr& texture : column) {
                uint32_t first = 0;
                if(texture) {
                    const uint8_t* pixel = texture->getPendingImage()->getPixelData();
                    first = uint32_t(pixel[0]) << 24 | uint32_t(pixel[1]) << 16 | uint32_t(pixel[2]) << 8 | pixel[3];
                }
                out.back().push_back(first);
            }
        }
        return out;
    }
    static int gridColumns(const MinimapHD& hd) { return hd.m_gridColumns; }
    static int gridRows(const MinimapHD& hd) { return hd.m_gridRows; }
};
