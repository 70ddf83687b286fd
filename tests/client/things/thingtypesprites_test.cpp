#include <client/things/thingtypesprites.h>

#include <gtest/gtest.h>

#include <vector>

// Growing and shrinking across the ids held in the list itself and the heap
// array: the first ids stay, new ones read 0, whatever was there before.
TEST(SpriteIdList, ResizeKeepsTheFirstIdsAndZeroesTheNew)
{
    SpriteIdList list;
    std::vector<uint32_t> expected;
    for(const size_t size : {3, 6, 2, 4, 9, 5, 0, 4}) {
        list.resize(size);
        expected.resize(size);
        ASSERT_EQ(list, expected) << size;
        // Fill with ids of this round, so that a later round sees stale ones if they leak.
        for(size_t i = 0; i < size; ++i)
            list.data()[i] = expected[i] = uint32_t(100 * size + i);
        ASSERT_EQ(list, expected) << size;
    }

    list.assign({7, 8, 9, 10, 11, 12});
    EXPECT_EQ(list.toVector(), (std::vector<uint32_t>{7, 8, 9, 10, 11, 12}));
    list.assign({1});
    EXPECT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], 1u);
    EXPECT_FALSE(list == (std::vector<uint32_t>{1, 0}));
}
