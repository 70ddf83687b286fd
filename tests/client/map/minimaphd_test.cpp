// The HD minimap's containers, image grid, clamping and conversions, without GL.
#include "minimaptest.h"

#include <client/map/minimaphd.h>
#include <framework/core/encryption.h>
#include <framework/core/resourcemanager.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ElementsAre;
using ::testing::HasSubstr;

namespace {

const sprwriter::Pixel White{255, 255, 255, 255};

// The image of column x, row y: a colour of its own.
std::string cellImage(int imageSize, int x, int y)
{
    // Ten times the column and ten times the row go into red and green, so a cell's first pixel
    // tells which image it holds. Columns and rows up to 25 fit a byte.
    return minimapImage(imageSize, {uint8_t(x * 10), uint8_t(y * 10), 7, 255});
}

class MinimapHDTest : public MinimapFilesTest
{
protected:
    void container(const std::string& name, int imageSize, const std::vector<std::pair<std::string, std::string>>& entries,
                   uint8_t version = 1)
    {
        // The images go into the folder that the tests' loadImages calls name. That call reads the
        // containers found there, not just the file in its path.
        write("data/minimap/" + name, sprwriter::container(uint16_t(imageSize), entries, version));
    }

    MinimapHD hd;
};

TEST(MinimapFit, KeepsTheAspect)
{
    // The fit only shrinks, so 10 x 10 stays as it is. The tighter side sets the scale and the
    // other is rounded: 30 x 7 in 20 x 20 gives 7 * 20 / 30 = 4.67, so 5.
    const std::tuple<Size, Size, Size> cases[] = {
        {Size(20, 10), Size(16, 16), Size(16, 8)},  {Size(10, 20), Size(16, 16), Size(8, 16)},
        {Size(10, 10), Size(16, 16), Size(10, 10)}, {Size(30, 30), Size(16, 16), Size(16, 16)},
        {Size(30, 7), Size(20, 20), Size(20, 5)},   {Size(3, 2), Size(2, 2), Size(2, 1)},
        {Size(4, 3), Size(2, 2), Size(2, 2)},       // 1.5 rounds half away from zero
    };
    for(const auto& [size, bound, expected] : cases)
        EXPECT_EQ(fitKeepingAspect(size, bound), expected) << size.width() << "x" << size.height();
}

TEST_F(MinimapHDTest, ImageNamesFloorsAndCorners)
{
    // A name needs exactly three numbers, column, row and floor, with the floor at most 15. Two
    // parts, four parts, a letter or floor 16 drop the image without failing the load, which
    // leaves four images on floor 7 and one on floor 0.
    container("minimap.cwm", 256,
              {{"12_7_7.png", cellImage(8, 1, 1)},
               {"12_7.png", cellImage(8, 1, 1)},
               {"a_7_7.png", cellImage(8, 1, 1)},
               {"13_7_7", cellImage(8, 1, 1)},
               {"10_3_7.png", cellImage(8, 1, 1)},
               {"20_9_7.png", cellImage(8, 1, 1)},
               {"1_2_16.png", cellImage(8, 1, 1)},
               {"1_2_3_4.png", cellImage(8, 1, 1)},
               {"4_5_0.png", cellImage(8, 1, 1)}});
    EXPECT_EQ(hd.clampPosition(Position(100, 100, 7)), Position(100, 100, 7)) << "before the load";
    ASSERT_TRUE(hd.loadImages("/data/minimap/minimap.cwm"));
    EXPECT_TRUE(hd.isLoaded());
    EXPECT_EQ(hd.getProgress(), 100);
    EXPECT_EQ(MinimapHDAccess::imageCount(hd, 7), 4u);
    EXPECT_TRUE(MinimapHDAccess::hasImage(hd, 12, 7, 7));
    EXPECT_TRUE(MinimapHDAccess::hasImage(hd, 13, 7, 7)) << "no extension";
    EXPECT_EQ(MinimapHDAccess::imageCount(hd, 0), 1u);
    EXPECT_EQ(MinimapHDAccess::imageSize(hd), 256);

    // 32 squares per image: images 10..20 in X cover 320..640, 3..9 in Y 96..288.
    EXPECT_EQ(hd.clampPosition(Position(100, 50, 7)), Position(320, 96, 7));
    // The upper limit is the corner of the last image, 20 * 32 = 640 and 9 * 32 = 288, not that
    // image's far edge.
    EXPECT_EQ(hd.clampPosition(Position(900, 1000, 7)), Position(640, 288, 7));
    EXPECT_EQ(hd.clampPosition(Position(400, 200, 7)), Position(400, 200, 7));
    EXPECT_EQ(hd.clampPosition(Position(400, 200, 5)), Position(0, 0, 5)) << "a floor without images";
    EXPECT_EQ(hd.clampPosition(Position(400, 200, 255)), Position(400, 200, 255)) << "an unset camera";
}

TEST_F(MinimapHDTest, ContainersAndTheirFailures)
{
    // Sorted listing: a and b load, c refuses the whole load, d is never read.
    container("a.cwm", 64, {{"1_1_7.png", cellImage(64, 1, 1)}});
    // A container without images is logged and passed over, whereas the version of the next one
    // ends the load.
    container("b.cwm", 64, {});
    container("c.cwm", 64, {{"2_2_7.png", cellImage(64, 2, 2)}}, 2);
    container("d.cwm", 64, {{"3_3_7.png", cellImage(64, 3, 3)}});
    write("data/minimap/notes.txt", "not a container");
    bool result = true;
    const std::string log = loggedBy([&] { result = hd.loadImages("/data/minimap/minimap.cwm"); });
    EXPECT_FALSE(result);
    EXPECT_FALSE(hd.isLoaded());
    // Two of four containers were done when the third stopped the load, so 2 * 100 / 4 = 50. The
    // text file is not counted.
    EXPECT_EQ(hd.getProgress(), 50);
    EXPECT_THAT(log, HasSubstr("ERROR: Failed to load minimap images from '/data/minimap/b.cwm' - no sprites"));
    EXPECT_THAT(log, HasSubstr("ERROR: Minimap: Invalid CWM file version - /data/minimap/c.cwm"));
    // Images read before the failure stay in place, even though the minimap does not count as
    // loaded.
    EXPECT_TRUE(MinimapHDAccess::hasImage(hd, 1, 1, 7));
    EXPECT_FALSE(MinimapHDAccess::hasImage(hd, 3, 3, 7));
    EXPECT_EQ(hd.getSourceRect(1.0f, Position(100, 100, 7), Rect(0, 0, 100, 100)), Rect(0, 0, 0, 0));
    EXPECT_FALSE(hd.loadImages("/data/minimap/minimap.cwm")) << "one load per minimap";
}

TEST_F(MinimapHDTest, ImageSizeBelowOneSquareIsSkipped)
{
    container("a.cwm", 0, {{"1_1_7.png", cellImage(8, 1, 1)}});
    container("b.cwm", 4, {{"1_1_7.png", cellImage(8, 1, 1)}});
    // Starts as the opposite of the expected result, so a call that never ran could not pass.
    bool result = false;
    const std::string log = loggedBy([&] { result = hd.loadImages("/data/minimap/minimap.cwm"); });
    // A square takes 8 pixels, so sizes 0 and 4 hold none. Such containers are skipped with an
    // error, and the load still succeeds.
    EXPECT_TRUE(result);
    EXPECT_THAT(log, HasSubstr("ERROR: Minimap: Invalid image size 0 - /data/minimap/a.cwm"));
    EXPECT_THAT(log, HasSubstr("ERROR: Minimap: Invalid image size 4 - /data/minimap/b.cwm"));
    EXPECT_EQ(MinimapHDAccess::imageCount(hd, 7), 0u);
    // Nothing divides by the missing image size.
    EXPECT_EQ(hd.getSourceRect(1.0f, Position(100, 100, 7), Rect(0, 0, 100, 100)), Rect(0, 0, 0, 0));
    EXPECT_EQ(hd.getTilePosition(Point(50, 50), Rect(0, 0, 101, 101), Position(100, 100, 7), 1.0f), Position(100, 100, 7));
    EXPECT_EQ(hd.getTileRect(Position(101, 100, 7), Rect(0, 0, 101, 101), Position(100, 100, 7), 1.0f), Rect(0, 0, 101, 101));
}

TEST_F(MinimapHDTest, ProgressPerContainerAndTheEncipheredForm)
{
    for(const char* name : {"a.cwm", "b.cwm", "c.cwm"})
        container(name, 64, {{"1_1_7.png", cellImage(64, 1, 1)}});
    std::string enciphered = sprwriter::container(64, {{"5_6_7.png", cellImage(64, 5, 6)}});
    // The text is enciphered in place before it is written, and the load must find the file by its
    // longer extension.
    ASSERT_TRUE(DataEncryption::encryptBuffer(enciphered, 0));
    write("data/minimap/d.cwm.enc", enciphered);

    std::vector<int> progress;
    // The hook runs while an image is decoded. Each container has one image and counts only once
    // it is finished, so the hook sees 0, 25, 50 and 75, and the 100 is read after the load.
    m_decoder->seen = [&] { progress.push_back(hd.getProgress()); };
    ASSERT_TRUE(hd.loadImages("/data/minimap/minimap.cwm"));
    progress.push_back(hd.getProgress());
    EXPECT_THAT(progress, ElementsAre(0, 25, 50, 75, 100));
    EXPECT_TRUE(MinimapHDAccess::hasImage(hd, 5, 6, 7)) << "the enciphered container, deciphered";
}

TEST_F(MinimapHDTest, ScrollingMatchesARebuild)
{
    std::vector<std::pair<std::string, std::string>> entries;
    for(int x = 0; x < 12; ++x)
        for(int y = 0; y < 12; ++y)
            if((x + y) % 5 != 0) // some cells stay empty
                entries.emplace_back(std::to_string(x) + "_" + std::to_string(y) + "_7.png", cellImage(8, x, y));
    container("minimap.cwm", 8, entries);
    ASSERT_TRUE(hd.loadImages("/data/minimap/minimap.cwm"));

    const std::pair<int, int> moves[] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}, {1, 1}, {-1, 1}, {2, -2}};
    // An odd grid has a middle cell and an even one does not, so both are tried for mistakes in
    // centring.
    for(const int size : {5, 4}) {
        for(const auto& [dx, dy] : moves) {
            MinimapHDAccess::setGrid(hd, size, size, 5, 5, 7);
            MinimapHDAccess::scrollTo(hd, 5 + dx, 5 + dy);
            // The pixels are copied out, because the rebuild below overwrites the same grid.
            const auto scrolled = MinimapHDAccess::cells(hd);
            MinimapHDAccess::setGrid(hd, size, size, 5 + dx, 5 + dy, 7);
            const auto rebuilt = MinimapHDAccess::cells(hd);
            ASSERT_EQ(scrolled.size(), rebuilt.size());
            // Only the cells that are rendered count.
            for(int c = 0; c < size; ++c)
                for(int r = 0; r < size; ++r)
                    EXPECT_EQ(scrolled[size_t(c)][size_t(r)], rebuilt[size_t(c)][size_t(r)])
                        << "size " << size << " move " << dx << "," << dy << " cell " << c << "," << r;
        }
    }
    // Column 3, row 2 of a 5 x 5 grid around (5, 5) is image (6, 5); (5, 5) itself is missing; off the images nothing.
    MinimapHDAccess::setGrid(hd, 5, 5, 5, 5, 7);
    // The centre is column 2, so column 3 is image 6. Its colour is 6 * 10 = 0x3C and 5 * 10 =
    // 0x32, followed by the fixed 7 and full alpha.
    EXPECT_EQ(MinimapHDAccess::cells(hd)[3][2], 0x3C3207FFu);
    EXPECT_EQ(MinimapHDAccess::cells(hd)[2][2], 0u);
    // Around (0, 0) the first cell stands for image (-2, -2), which must stay empty and not be
    // taken for another image's key.
    MinimapHDAccess::setGrid(hd, 5, 5, 0, 0, 7);
    EXPECT_EQ(MinimapHDAccess::cells(hd)[0][0], 0u) << "negative column";
}

TEST_F(MinimapHDTest, ViewsRequestOneRebuild)
{
    // Clears any request left from construction, so the flag below can come only from the view
    // calls.
    MinimapHDAccess::clearRebuild(hd);
    hd.setNormalView();
    EXPECT_FALSE(MinimapHDAccess::rebuildNeeded(hd)) << "not in the full view";
    hd.setFullView();
    EXPECT_TRUE(MinimapHDAccess::rebuildNeeded(hd));
    MinimapHDAccess::clearRebuild(hd);
    hd.setFullView();
    EXPECT_FALSE(MinimapHDAccess::rebuildNeeded(hd)) << "already in the full view";
    hd.setNormalView();
    EXPECT_TRUE(MinimapHDAccess::rebuildNeeded(hd));
}

TEST_F(MinimapHDTest, RecordsWithoutColourAndConversions)
{
    // Records are kept even when no images were loaded, so path queries can use them.
    hd.updateTile(Position(10, 10, 7), nullptr);
    EXPECT_EQ(hd.copyTile(Position(10, 10, 7)), (MinimapTile{MinimapFlagNoTile, 255, 1}));
    EXPECT_EQ(*hd.getTile(Position(11, 10, 7)), (MinimapTile{0, 255, 10}));
    // No test file has this path, yet the answer is true, so the result does not tell whether
    // records were read.
    EXPECT_TRUE(hd.loadVkmm("/none.vkmm"));

    const Rect screen(0, 0, 100, 100);
    EXPECT_EQ(hd.getTileRect(Position(10, 10, 6), screen, Position(10, 10, 7), 1.0f), Rect(0, 0, 0, 0));
    EXPECT_EQ(hd.getTileRect(Position(10, 10, 7), Rect(), Position(10, 10, 7), 1.0f), Rect(0, 0, 0, 0));
    EXPECT_EQ(hd.getTilePosition(Point(0, 0), Rect(), Position(10, 10, 7), 1.0f), Position(65535, 65535, 255));
}

} // namespace
