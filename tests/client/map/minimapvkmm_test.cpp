// The casual minimap's VKMM file, read from fixtures of the format's writer
// and written into the write directory.
#include "client/support/vkmmwriter.h"
#include "minimaptest.h"
#include "client/support/spritemanageraccess.h"
#include "support/gzipwriter.h"
#include "support/heapwatch.h"

#include <client/map/minimapcasual.h>
#include <client/things/spritemanager.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// What copyTile() answers for a square without a record; used to show that neighbours and damaged
// blocks stayed unset.
const MinimapTile Unseen{0, 255, 10};

class MinimapVkmmTest : public MinimapFilesTest
{
protected:
    // A block's bytes with a few squares set.
    static std::string someRecords(uint8_t seed)
    {
        // The seed goes into the colours, so each block can be recognised: seed 40 gives 40 at (0,
        // 0) and 41 at (63, 63). The first two squares are the block's opposite corners; (10, 20)
        // would show x and y being swapped.
        std::string records = vkmmwriter::records();
        vkmmwriter::setRecord(records, 0, 0, {1, seed, 15});
        vkmmwriter::setRecord(records, 63, 63, {5, uint8_t(seed + 1), 255});
        vkmmwriter::setRecord(records, 10, 20, {8, 255, 1});
        return records;
    }

    MinimapCasual minimap;
};

TEST_F(MinimapVkmmTest, ReadsTheBlocksOfAFile)
{
    vkmmwriter::Header header;
    // Pushes the blocks away from their usual start, so the reader has to follow the header to
    // find them.
    header.padding = "extra bytes before the blocks";
    // 65472 + 63 = 65535, so the second block is the last one the coordinates allow, on both axes.
    write("map.vkmm", vkmmwriter::file({{128, 64, 7, someRecords(40)}, {65472, 65472, 15, someRecords(90)}}, header));

    ASSERT_TRUE(minimap.loadVkmm("/map.vkmm"));
    EXPECT_EQ(minimap.copyTile(Position(128, 64, 7)), (MinimapTile{1, 40, 15}));
    // The far corner: 128 + 63 = 191 and 64 + 63 = 127, with colour 40 + 1.
    EXPECT_EQ(minimap.copyTile(Position(191, 127, 7)), (MinimapTile{5, 41, 255}));
    EXPECT_EQ(minimap.copyTile(Position(138, 84, 7)), (MinimapTile{8, 255, 1}));
    EXPECT_EQ(minimap.copyTile(Position(129, 64, 7)), Unseen);
    EXPECT_EQ(minimap.copyTile(Position(65535, 65535, 15)), (MinimapTile{5, 91, 255}));
    EXPECT_EQ(minimap.copyTile(Position(128, 64, 6)), Unseen);
    // A loaded block has to be marked for drawing, or its new squares would not show.
    EXPECT_TRUE(minimap.getBlock(Position(128, 64, 7)).textureDirty);
}

TEST_F(MinimapVkmmTest, RefusedFiles)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* error;
    };
    const Case cases[] = {
        {"version 2", vkmmwriter::file({{0, 0, 7, someRecords(1)}}, {.version = 2}), "VKMM version not supported"},
        {"magic", "VKMX" + vkmmwriter::file({}).substr(4), "invalid VKMM file"},
        // Only the header: the stream's own read error.
        {"no end marker", vkmmwriter::header(), "failed to load VKMM minimap: "},
    };
    for(const Case& c : cases) {
        write("bad.vkmm", c.bytes);
        MinimapCasual fresh;
        // Starts as true, so that the false expected below has to come from loadVkmm().
        bool loaded = true;
        const std::string log = loggedBy([&] { loaded = fresh.loadVkmm("/bad.vkmm"); });
        EXPECT_FALSE(loaded) << c.name;
        EXPECT_THAT(log, HasSubstr(std::string("ERROR: failed to load VKMM minimap: ")));
        EXPECT_THAT(log, HasSubstr(c.error)) << c.name;
        EXPECT_FALSE(fresh.hasBlock(Position(0, 0, 7))) << c.name;
    }
    EXPECT_THAT(loggedBy([&] { EXPECT_FALSE(minimap.loadVkmm("/missing.vkmm")); }), HasSubstr("failed to load VKMM minimap: "));
}

TEST_F(MinimapVkmmTest, DamagedBlocksEndTheReadingQuietly)
{
    // Every file holds a good block, the damaged one and a later good one. What becomes of each
    // shows where the reading stopped and what it kept.
    const std::string good = vkmmwriter::block(0, 0, 7, vkmmwriter::deflate(someRecords(3)));
    const std::string later = vkmmwriter::block(256, 0, 7, vkmmwriter::deflate(someRecords(4)));
    struct Case
    {
        const char* name;
        std::string damaged;
    };
    const Case cases[] = {
        {"not zlib", vkmmwriter::block(64, 0, 7, std::string(40, 'x'))},
        {"short content", vkmmwriter::block(64, 0, 7, vkmmwriter::deflate(std::string(100, '\1')))},
        // More than a block can compress to (the read buffer's size): never read into it.
        {"oversize n", vkmmwriter::block(64, 0, 7, std::string(60000, '\7'))},
        {"oversize n, file ends", vkmmwriter::block(64, 0, 7, "", 65535)},
        {"data cut short", vkmmwriter::block(64, 0, 7, vkmmwriter::deflate(someRecords(5)).substr(0, 20), 200)},
    };
    for(const Case& c : cases) {
        write("damaged.vkmm", vkmmwriter::header() + good + c.damaged + later + vkmmwriter::endMarker());
        MinimapCasual fresh;
        std::string log;
        bool loaded = false;
        log = loggedBy([&] { loaded = fresh.loadVkmm("/damaged.vkmm"); });
        EXPECT_TRUE(loaded) << c.name;
        EXPECT_THAT(log, Not(HasSubstr("ERROR"))) << c.name;
        EXPECT_EQ(fresh.copyTile(Position(0, 0, 7)), (MinimapTile{1, 3, 15})) << c.name;
        // The damaged block exists but is empty: a block may be created before its data proves
        // unusable, yet none of that data may end up in its squares.
        EXPECT_TRUE(fresh.hasBlock(Position(64, 0, 7))) << c.name;
        EXPECT_EQ(fresh.copyTile(Position(64, 0, 7)), Unseen) << c.name;
        EXPECT_FALSE(fresh.hasBlock(Position(256, 0, 7))) << c.name << ": nothing after the damage";
    }
}

TEST_F(MinimapVkmmTest, AFileCreatesAtMostTheBlocksAMinimapHolds)
{
    // 100,000 blocks of one record each, gzip-wrapped: about 200 KB that
    // would take 1.2 GB as blocks.
    const std::string records = someRecords(9);
    const std::string data = vkmmwriter::deflate(records);
    // 1024 blocks of 64 squares fill a row of 65536, then the next row starts: number 8191 lies at
    // (65472, 448). No two numbers share a block.
    const auto at = [](uint32_t i) { return Position(uint16_t(i % 1024 * 64), uint16_t(i / 1024 * 64), 7); };
    std::string file = vkmmwriter::header();
    for(uint32_t i = 0; i < 100000; ++i)
        file += vkmmwriter::block(uint16_t(at(i).x), uint16_t(at(i).y), 7, data);
    file += vkmmwriter::endMarker();
    // Taken before the string is emptied, since the bound needs it.
    const uint64_t inflated = file.size();
    write("many.vkmm", gzipwriter::gzip(file));
    // Assigning a new string gives the memory back before the peak is measured.
    file = std::string();
    // The inflated file, and the blocks a minimap holds.
    const uint64_t bound = 3 * inflated + MinimapCasual::MaxLoadedBlocks * (sizeof(MinimapBlock) + 128);
    // Both loads go into the same minimap: the second meets 8192 known blocks and must keep to the
    // same limit.
    for(const char* load : {"the first load", "a second one, over blocks it knows"}) {
        SCOPED_TRACE(load);
        std::string log;
        EXPECT_LT(heapwatch::peakOf([&] { log = loggedBy([&] { EXPECT_TRUE(minimap.loadVkmm("/many.vkmm")); }); }), bound);
        // 100,000 - 8192 = 91,808.
        EXPECT_THAT(log, HasSubstr("WARNING: minimap file '/many.vkmm': 91808 blocks past the most a minimap holds (8192) were left out"));
        // 8191 is the last block let in, and 8192, checked below, the first left out.
        for(const uint32_t i : {0u, 4000u, 8191u}) {
            EXPECT_TRUE(minimap.hasBlock(at(i))) << i;
            EXPECT_EQ(minimap.copyTile(at(i)), (MinimapTile{1, 9, 15})) << i;
        }
        for(const uint32_t i : {8192u, 99999u})
            EXPECT_FALSE(minimap.hasBlock(at(i))) << i;
    }
}

TEST_F(MinimapVkmmTest, SavedFileRoundTrips)
{
    minimap.updateTile(Position(100, 100, 7), nullptr);
    minimap.updateTile(Position(65534, 3, 0), nullptr);
    minimap.updateTile(Position(5, 65534, 15), nullptr);
    // Asking for a block creates it, which gives the save an empty one to skip.
    minimap.getBlock(Position(640, 640, 7)); // a block without data
    minimap.saveVkmm("/saved.vkmm");
    ASSERT_TRUE(exists("saved.vkmm"));
    // The save goes through a temporary name, which must be gone once it has succeeded.
    EXPECT_FALSE(exists("saved.vkmm.tmp"));

    const std::string bytes = read("saved.vkmm");
    EXPECT_EQ(bytes.substr(0, 22), vkmmwriter::header()) << "header with data start 22";
    EXPECT_EQ(bytes.substr(bytes.size() - 5), vkmmwriter::endMarker());

    MinimapCasual loaded;
    ASSERT_TRUE(loaded.loadVkmm("/saved.vkmm"));
    for(const Position& p : {Position(100, 100, 7), Position(65534, 3, 0), Position(5, 65534, 15)}) {
        EXPECT_EQ(loaded.copyTile(p), (MinimapTile{8, 255, 1}));
        // Flipping the lowest bit of x gives a neighbour in the same block: 100 becomes 101, 65534
        // becomes 65535 and 5 becomes 4. It shows that one square was restored, not the whole
        // block.
        EXPECT_EQ(loaded.copyTile(Position(p.x ^ 1, p.y, p.z)), Unseen);
    }
    EXPECT_FALSE(loaded.hasBlock(Position(640, 640, 7))) << "blocks without data are not written";
}

TEST_F(MinimapVkmmTest, SavingNeverShrinksTheFile)
{
    const std::string large = vkmmwriter::file({{0, 0, 1, someRecords(1)}, {64, 0, 1, someRecords(2)}, {128, 0, 1, someRecords(3)}});
    write("map.vkmm", large);
    // One block in memory against three in the file, so the new file would be the smaller one.
    minimap.updateTile(Position(10, 10, 7), nullptr);
    minimap.saveVkmm("/map.vkmm");
    EXPECT_EQ(read("map.vkmm"), large);
    EXPECT_FALSE(exists("map.vkmm.size"));
    EXPECT_FALSE(exists("map.vkmm.tmp"));

    // Not smaller: replaced.
    write("map.vkmm", vkmmwriter::file({}));
    minimap.saveVkmm("/map.vkmm");
    MinimapCasual loaded;
    ASSERT_TRUE(loaded.loadVkmm("/map.vkmm"));
    EXPECT_EQ(loaded.copyTile(Position(10, 10, 7)), (MinimapTile{8, 255, 1}));
    EXPECT_FALSE(exists("map.vkmm.size"));
}

TEST_F(MinimapVkmmTest, AFileOfTheSameNameInTheDataFolderIsNotTheOneSaved)
{
    const std::filesystem::path data = m_root.path() / "data";
    const std::string shipped = vkmmwriter::file({{0, 0, 1, someRecords(1)}, {64, 0, 1, someRecords(2)}});
    // Two blocks here against one to save: if sizes were compared with this file, the save would
    // be refused.
    testfs::writeFile(data / "shadow.vkmm", shipped);
    mount(data);
    minimap.updateTile(Position(10, 10, 7), nullptr);
    // The empty log shows that the save neither failed nor warned.
    EXPECT_EQ(loggedBy([&] { minimap.saveVkmm("/shadow.vkmm"); }), "");
    ASSERT_TRUE(exists("shadow.vkmm"));
    const std::string saved = read("shadow.vkmm");
    EXPECT_LT(saved.size(), shipped.size()) << "saved though smaller than the shipped file";
    EXPECT_EQ(saved.substr(0, 22), vkmmwriter::header());
    EXPECT_EQ(testfs::readFile(data / "shadow.vkmm"), shipped);
}

TEST_F(MinimapVkmmTest, FailedSavesKeepThePreviousFile)
{
    const std::string previous = vkmmwriter::file({});
    minimap.updateTile(Position(10, 10, 7), nullptr);

    // The temporary name is taken by a folder: the output cannot be created.
    write("a.vkmm", previous);
    // A folder at this name can't be opened as a file, so the save fails before a.vkmm is touched.
    std::filesystem::create_directories(m_writeDir / "a.vkmm.tmp");
    EXPECT_THAT(loggedBy([&] { minimap.saveVkmm("/a.vkmm"); }), HasSubstr("ERROR: failed to save VKMM minimap: "));
    EXPECT_EQ(read("a.vkmm"), previous);
    EXPECT_TRUE(std::filesystem::is_directory(m_writeDir / "a.vkmm.tmp")) << "not ours to remove";

    // A folder with contents at the final name: the rename fails.
    write("b.vkmm/inside", previous);
    EXPECT_THAT(loggedBy([&] { minimap.saveVkmm("/b.vkmm"); }), HasSubstr("ERROR: failed to save VKMM minimap: "));
    EXPECT_EQ(read("b.vkmm/inside"), previous);
    // This temporary file was made by the save, so it is removed, unlike the folder above.
    EXPECT_FALSE(exists("b.vkmm.tmp"));
}

// Kept apart from the walking tests: the sprite size stays set for the program.
TEST(MinimapCasualBox, SpriteSizedBoxAroundTheSquare)
{
    ASSERT_TRUE(g_sprites.readSprFile(stdext::make_shared_object<FileStream>("/s.spr", sprwriter::classicFile(1, {}))));
    // The expected box rests on this size, so a different one stops the test here.
    ASSERT_EQ(g_sprites.getSpriteSize(), 32);
    MinimapCasual minimap;
    const Position centre(1000, 1000, 7);
    // Both ends count, so -13 to 114 and -14 to 113 are 128 pixels each: sprite size 32 times
    // scale 4.
    EXPECT_EQ(minimap.getTileRect(centre, Rect(Point(0, 0), Point(100, 100)), centre, 4.0f), Rect(Point(-13, -14), Point(114, 113)));
    SpriteManagerAccess::reset(g_sprites);
}

} // namespace
