/*
 * Checks the numbered lists of health and mana bar backgrounds kept by the global g_healthBars.
 * Entries are added by path, offsets and height and then looked up by number, where 0 stands for
 * no bar and the first addition gets 1. The two lists count separately, and a number outside a
 * list gives empty values or null. Each test runs between init() and terminate(), with PhysFS
 * started before and shut down after them.
 */
#include <client/things/healthbars.h>

#include <gtest/gtest.h>
#include <physfs.h>

namespace {

// The lists as the program's start-up leaves them, emptied afterwards; the
// file system is up with nothing mounted, so no image loads.
class HealthBarsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(PHYSFS_init(nullptr));
        g_healthBars.init();
    }
    void TearDown() override
    {
        g_healthBars.terminate();
        PHYSFS_deinit();
    }
};

TEST_F(HealthBarsTest, IndexZeroIsEmptyAndTheFirstEntryIsOne)
{
    EXPECT_EQ(g_healthBars.getHealthBarPath(0), "");
    EXPECT_EQ(g_healthBars.getHealthBarHeight(0), 0);
    EXPECT_EQ(g_healthBars.getHealthBarOffset(0), Point(0, 0));
    EXPECT_EQ(g_healthBars.findHealthBar(0), nullptr);

    // The numbers after the path are the offset (1, 2), the bar's offset (3, 4) and the height 5;
    // different values show up a mix-up between them.
    g_healthBars.addHealthBackground("/bars/none", 1, 2, 3, 4, 5);
    EXPECT_EQ(g_healthBars.getHealthBarPath(1), "/bars/none");
    EXPECT_EQ(g_healthBars.getHealthBarOffset(1), Point(1, 2));
    EXPECT_EQ(g_healthBars.getHealthBarOffsetBar(1), Point(3, 4));
    EXPECT_EQ(g_healthBars.getHealthBarHeight(1), 5);
    // Stops the test on null, because the next line dereferences the result.
    ASSERT_NE(g_healthBars.findHealthBar(1), nullptr);
    EXPECT_EQ(g_healthBars.findHealthBar(1)->texture, nullptr) << "a missing image still makes an entry";
}

TEST_F(HealthBarsTest, HealthAndManaAreNumberedApart)
{
    g_healthBars.addHealthBackground("/h1", 1, 0, 0, 0, 1);
    g_healthBars.addHealthBackground("/h2", 2, 0, 0, 0, 2);
    g_healthBars.addManaBackground("/m1", 0, 7, 0, 8, 9);
    EXPECT_EQ(g_healthBars.getHealthBarPath(1), "/h1");
    EXPECT_EQ(g_healthBars.getHealthBarPath(2), "/h2");
    EXPECT_EQ(g_healthBars.getManaBarPath(1), "/m1");
    EXPECT_EQ(g_healthBars.getManaBarOffset(1), Point(0, 7));
    EXPECT_EQ(g_healthBars.getManaBarOffsetBar(1), Point(0, 8));
    EXPECT_EQ(g_healthBars.getManaBarHeight(1), 9);
    EXPECT_EQ(g_healthBars.getManaBarPath(2), "");
}

TEST_F(HealthBarsTest, OutsideTheListAnswersEmpty)
{
    g_healthBars.addHealthBackground("/h1", 1, 1, 1, 1, 1);
    g_healthBars.addManaBackground("/m1", 1, 1, 1, 1, 1);
    // With one addition the valid numbers end at 1, so 2 is the first past the end; -1 must not be
    // taken as a huge unsigned index.
    for(const int index : {-1, 2, 1000}) {
        SCOPED_TRACE(index);
        EXPECT_EQ(g_healthBars.getHealthBarPath(index), "");
        EXPECT_EQ(g_healthBars.getHealthBarOffset(index), Point(0, 0));
        EXPECT_EQ(g_healthBars.getHealthBarOffsetBar(index), Point(0, 0));
        EXPECT_EQ(g_healthBars.getHealthBarHeight(index), 0);
        EXPECT_EQ(g_healthBars.getManaBarPath(index), "");
        EXPECT_EQ(g_healthBars.getManaBarHeight(index), 0);
        EXPECT_EQ(g_healthBars.findHealthBar(index), nullptr);
        EXPECT_EQ(g_healthBars.findManaBar(index), nullptr);
    }
}

TEST_F(HealthBarsTest, TerminateEmptiesBothLists)
{
    g_healthBars.addHealthBackground("/h1", 1, 1, 1, 1, 1);
    g_healthBars.terminate();
    EXPECT_EQ(g_healthBars.findHealthBar(1), nullptr);
    // After terminate() the lists need init() again before an addition can get number 1.
    g_healthBars.init();
    g_healthBars.addManaBackground("/m1", 1, 1, 1, 1, 1);
    EXPECT_EQ(g_healthBars.getManaBarPath(1), "/m1");
}

} // namespace
