#pragma once

// The minimap tests' files: PhysicsFS with a write directory mounted at the
// root, where the VKMM files and the "/data/minimap" containers go; a data
// decoder that deciphers ENC3 buffers and reports every buffer it sees.

#include "client/support/sprwriter.h"
#include "framework/core/physfs_fixture.h"

#include <client/map/minimaphd.h>
#include <framework/core/datadecoder.h>

#include <functional>
#include <string>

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
    static std::vector<std::vector<uint32_t>> cells(const MinimapHD& hd);
    static int gridColumns(const MinimapHD& hd) { return hd.m_gridColumns; }
    static int gridRows(const MinimapHD& hd) { return hd.m_gridRows; }
};

// ENC3 buffers deciphered (mask 0); `seen` hears of every loaded buffer.
class TestDecoder : public DataDecoder
{
public:
    bool decryptFile(const std::string&, std::string&, bool) override { return false; }
    bool decryptBuffer(std::string& buffer, std::atomic<uint32_t>& checksumMask) override;

    std::function<void()> seen;
};

class MinimapFilesTest : public testfs::PhysFsTest
{
protected:
    void SetUp() override;
    void TearDown() override;

    // A file under the write directory, folders made as needed.
    void write(const std::string& path, const std::string& bytes);
    std::string read(const std::string& path) const;
    bool exists(const std::string& path) const;

    std::filesystem::path m_writeDir;
    std::shared_ptr<TestDecoder> m_decoder;
};

// An imageSize x imageSize PNG of one colour.
std::string minimapImage(int imageSize, const sprwriter::Pixel& colour);
// Everything the logger printed while the function ran.
std::string loggedBy(const std::function<void()>& function);
