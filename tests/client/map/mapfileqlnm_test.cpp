/*
 * Checks the binary tile cache that g_map writes and reads: ids and counts come back, bad records
 * are dropped and bad files are refused. The tests take the bytes from a save or build them by
 * hand, put them in the test folder through load() and read the tiles back with tileItems(). The
 * log is the second witness, for a warning beside a successful load and for the reason of a failed
 * one.
 */
#include "client/support/qlnmwriter.h"
#include "mapfilestest.h"

#include <client/map/map.h>
#include <client/things/sessionstate.h>
#include <client/things/thingtypemanager.h>

#include <gtest/gtest.h>

using testthings::Common;
using testthings::Ground;
using testthings::NotMoveable;

namespace {

const std::string CacheFile = "/cache.qlnm";

// Each tile's items as (client id, count), in stack order.
std::vector<std::vector<std::pair<uint32_t, int>>> tileItems(const std::vector<Position>& positions)
{
    std::vector<std::vector<std::pair<uint32_t, int>>> items;
    for(const Position& position : positions) {
        // The list is added before the tile is looked up, so a position without a tile still gets
        // an empty one and the result keeps the indexes of positions. A missing tile and an empty
        // tile look alike here.
        auto& list = items.emplace_back();
        if(const TilePtr& tile = g_map.getTile(position)) {
            // The cast is unchecked: the tiles asked for must hold items alone, no creatures.
            for(const ThingPtr& thing : tile->getThings())
                list.emplace_back(thing->getId(), static_cast<Item*>(thing.get())->getCountOrSubType());
        }
    }
    return items;
}

class QlnmTest : public MapFilesTest
{
protected:
    bool load(const std::string& bytes)
    {
        writeFile(CacheFile, bytes);
        return g_map.loadQlnm(CacheFile);
    }
};

TEST_F(QlnmTest, SavedCacheRestoresIdsAndCounts)
{
    const std::vector<Position> positions = {Position(100, 100, 7), Position(101, 100, 7), Position(40000, 3, 15)};
    g_map.addThing(Item::create(Ground), positions[0]);
    g_map.addThing(Item::create(Common, 7), positions[0]);
    g_map.addThing(Item::create(NotMoveable, 300), positions[1]); // stored as one byte: 44
    g_map.addThing(Item::create(Common, 2), positions[2]);
    g_map.saveQlnm(CacheFile);
    EXPECT_TRUE(logLines().empty());

    const std::string bytes = readFile(CacheFile);
    const std::string header = qlnm::header(g_things.getDatSignature(), 1, g_session.worldName);
    EXPECT_EQ(bytes.substr(0, header.size()), header);

    // Emptied first, so that the items compared below can only come from the file.
    g_map.clean();
    EXPECT_TRUE(load(bytes));
    const auto items = tileItems(positions);
    EXPECT_EQ(items[0], (std::vector<std::pair<uint32_t, int>>{{Ground, 1}, {Common, 7}}));
    EXPECT_EQ(items[1], (std::vector<std::pair<uint32_t, int>>{{NotMoveable, 44}}));
    EXPECT_EQ(items[2], (std::vector<std::pair<uint32_t, int>>{{Common, 2}}));
    EXPECT_TRUE(logLines().empty());
}

TEST_F(QlnmTest, ARecordReplacesTheTileWithWhatIsValid)
{
    const Position position(10, 10, 7);
    g_map.addThing(Item::create(Ground), position);
    // Held until the comparison below, so the new tile cannot reuse the old one's address and look
    // the same.
    const TilePtr old = g_map.getTile(position);
    const uint16_t tooHigh = uint16_t(g_things.getThingTypeCount(ThingCategoryItem));
    // The first record holds no usable item, as id 0 and an id equal to the type count are both
    // dropped, yet it still replaces the ground tile with an empty one. In the last record the 0
    // is skipped and the Ground after it is still read.
    EXPECT_TRUE(load(qlnm::file(g_things.getDatSignature(),
                                {{10, 10, 7, {{0, 1}, {tooHigh, 1}}},
                                 {20, 20, 16, {{Common, 1}}}, // not a map position: read, then dropped
                                 {11, 10, 7, {{Common, 5}, {0, 1}, {Ground, 1}}}})));
    const TilePtr tile = g_map.getTile(position);
    ASSERT_NE(tile, nullptr);
    EXPECT_NE(tile, old);
    EXPECT_TRUE(tile->isEmpty());
    // Stack positions in file order, whatever the stack priority.
    EXPECT_EQ(tileItems({Position(11, 10, 7)})[0], (std::vector<std::pair<uint32_t, int>>{{Common, 5}, {Ground, 1}}));
}

TEST_F(QlnmTest, StreamedFromTheFileSystem)
{
    writableFeatures().set(118, true);
    EXPECT_TRUE(load(qlnm::file(g_things.getDatSignature(), {{1, 1, 7, {{Common, 4}}}})));
    EXPECT_EQ(tileItems({Position(1, 1, 7)})[0], (std::vector<std::pair<uint32_t, int>>{{Common, 4}}));
}

TEST_F(QlnmTest, ADifferentSignatureLoadsWithAWarning)
{
    // One more than the loaded signature cannot match it; the answer is still true, so only the
    // log tells of the mismatch.
    EXPECT_TRUE(load(qlnm::file(g_things.getDatSignature() + 1, {{1, 1, 7, {{Common, 1}}}})));
    EXPECT_TRUE(logged("WARNING: qlnm map loaded was created with a different dat signature"));
    EXPECT_NE(g_map.getTile(Position(1, 1, 7)), nullptr);
}

TEST_F(QlnmTest, BadCachesAnswerFalse)
{
    const std::string good = qlnm::file(0, {{1, 1, 7, {{Common, 1}}}});
    struct Case
    {
        std::string bytes;
        std::string error;
    };
    const std::vector<Case> cases = {
        {good.substr(0, good.size() - 3), "read failed"},
        {qlnm::header(0, 1, "Velda", "QLNX") + qlnm::EndMark, "invalid qlnm file"},
        {qlnm::header(0, 2) + qlnm::EndMark, "qlnm version not supported"},
        {"QL", "invalid qlnm file"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // The second and fourth cases expect the same text, so without this the fourth could pass
        // on a line left by the second.
        clearLog();
        EXPECT_FALSE(load(c.bytes));
        EXPECT_TRUE(logged("ERROR: failed to load QLNM map: ")) << (logLines().empty() ? "" : logLines().front());
        EXPECT_TRUE(logged(c.error));
    }
    clearLog();
    EXPECT_FALSE(g_map.loadQlnm("/missing.qlnm"));
    EXPECT_TRUE(logged("ERROR: failed to load QLNM map: "));
}

} // namespace
