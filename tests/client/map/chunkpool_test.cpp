#include <client/map/chunkpool.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

class ChunkPoolSlots : public ::testing::TestWithParam<size_t>
{
};

// Enough slots to fill more than one chunk: every slot aligned, none
// overlapping another, each writable over its whole size.
TEST_P(ChunkPoolSlots, SlotsAcrossChunksAreAlignedAndApart)
{
    const size_t slotBytes = GetParam();
    ChunkPool pool(slotBytes);
    const size_t count = 2 * (size_t(2) << 20) / slotBytes + 3;
    std::vector<char*> slots;
    for(size_t i = 0; i < count; ++i) {
        char* const slot = static_cast<char*>(pool.allocate());
        ASSERT_EQ(uintptr_t(slot) % alignof(std::max_align_t), 0u) << "slot " << i;
        std::memset(slot, int(i & 0xff), slotBytes);
        slots.push_back(slot);
    }
    std::sort(slots.begin(), slots.end());
    for(size_t i = 1; i < slots.size(); ++i)
        ASSERT_GE(size_t(slots[i] - slots[i - 1]), slotBytes) << "slot " << i;
    for(char* slot : slots)
        pool.release(slot);
}

// A tile block's size, and one that is no multiple of the alignment.
INSTANTIATE_TEST_SUITE_P(Sizes, ChunkPoolSlots, ::testing::Values(size_t(8224), size_t(100)));

TEST(ChunkPool, ReleasedSlotsAreHandedOutAgainBeforeNewOnes)
{
    ChunkPool pool(64);
    void* const first = pool.allocate();
    void* const second = pool.allocate();
    pool.release(first);
    EXPECT_EQ(pool.allocate(), first);
    void* const third = pool.allocate();
    EXPECT_NE(third, first);
    EXPECT_NE(third, second);
}

} // namespace
