/*
 * Checks who owns what in shared_object_ptr, any and packed_any by counting how many helper
 * objects live or have been destroyed. The counters are static and shared between tests, so the
 * tests that read them set them to zero first. The any and heap tests keep their holders in an
 * inner block, so that the count after it shows whether everything was freed.
 */
#include "framework/stdext/any.h"
#include "framework/stdext/packed_any.h"
#include "framework/stdext/shared_object.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

// Counts live instances, to see what a holder frees.
struct Tracked
{
    static inline int alive = 0;
    Tracked(int px = 0, int py = 0, int pz = 0) : x(px), y(py), z(pz) { ++alive; }
    // Declaring this leaves the type without an implicit move constructor, so moves go through
    // here and are counted as well.
    Tracked(const Tracked& o) : x(o.x), y(o.y), z(o.z) { ++alive; }
    ~Tracked() { --alive; }
    int x, y, z;
};

struct Counted : stdext::shared_object
{
    // Atomic because the last reference may be dropped on either of two threads.
    static inline std::atomic<int> destroyed = 0;
    ~Counted() override { ++destroyed; }
};

TEST(StdextSharedObject, CountsReferences)
{
    Counted::destroyed = 0;
    stdext::shared_object_ptr<Counted> none(nullptr);
    EXPECT_FALSE(none);
    none.reset();

    auto first = stdext::make_shared_object<Counted>();
    EXPECT_EQ(first.use_count(), 1);
    {
        stdext::shared_object_ptr<Counted> second = first;
        EXPECT_EQ(first.use_count(), 2);
        EXPECT_EQ(first, second);
    }
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(Counted::destroyed, 0);

    auto& self = first;
    // Assigning a pointer to itself while it holds the only reference must not release the object
    // before it is taken again.
    first = self;
    EXPECT_EQ(first.use_count(), 1);
    EXPECT_EQ(Counted::destroyed, 0);

    // The base pointer raises the count to 2. The move then passes on the reference held by
    // `first` without changing the count, and the object dies only when both `base` and `moved`
    // let go.
    stdext::shared_object_ptr<stdext::shared_object> base = first;
    stdext::shared_object_ptr<Counted> moved = std::move(first);
    EXPECT_FALSE(first);
    EXPECT_EQ(moved.use_count(), 2);
    EXPECT_EQ(stdext::dynamic_pointer_cast<Counted>(base), moved);
    base.reset();
    moved = nullptr;
    EXPECT_EQ(Counted::destroyed, 1);
}

TEST(StdextSharedObject, ReleasedFromTwoThreadsIsDestroyedOnce)
{
    Counted::destroyed = 0;
    constexpr int rounds = 2000;
    for(int i = 0; i < rounds; ++i) {
        auto object = stdext::make_shared_object<Counted>();
        // Each vector holds eight references. After the reset those 16 are all that remain, so the
        // last one falls in one of the threads, and exactly one of them must destroy the object.
        std::vector<stdext::shared_object_ptr<Counted>> a(8, object), b(8, object);
        object.reset();
        std::thread t1([&] { a.clear(); });
        std::thread t2([&] { b.clear(); });
        t1.join();
        t2.join();
    }
    EXPECT_EQ(Counted::destroyed, rounds);
}

TEST(StdextAny, HoldsCopiesAndReportsType)
{
    Tracked::alive = 0;
    {
        stdext::any empty;
        EXPECT_TRUE(empty.empty());
        EXPECT_EQ(empty.type(), typeid(void));

        stdext::any value(Tracked(1, 2, 3));
        stdext::any copy = value;
        // The temporary is gone by now; `value` and `copy` each own an instance.
        EXPECT_EQ(Tracked::alive, 2);
        EXPECT_EQ(copy.type(), typeid(Tracked));
        EXPECT_EQ(stdext::any_cast<Tracked>(copy).z, 3);

        stdext::any text(std::string("name"));
        EXPECT_EQ(text.get<std::string>(), "name");
        // The stored type must match exactly; a string is not converted.
        EXPECT_THROW(text.get<int>(), stdext::exception);
        EXPECT_THROW(empty.get<int>(), stdext::exception);
        // Assignment replaces the string with a separate third instance.
        text = value;
        EXPECT_EQ(Tracked::alive, 3);
    }
    EXPECT_EQ(Tracked::alive, 0);
}

TEST(StdextPackedAny, NineBytesWithNumbersInline)
{
    // Nine bytes leave no room for padding, so in the array below the second element starts at
    // offset 9. A full uint64_t still fits inline, while a string goes to the heap.
    static_assert(sizeof(stdext::packed_any) == 9);
    stdext::packed_any packed[3] = {uint8_t(7), uint64_t(0x1122334455667788ull), std::string("text")};
    EXPECT_TRUE(packed[0].isInline());
    EXPECT_TRUE(packed[1].isInline());
    EXPECT_FALSE(packed[2].isInline());
    EXPECT_EQ(packed[0].get<uint8_t>(), 7);
    EXPECT_EQ(packed[1].get<uint64_t>(), 0x1122334455667788ull);
    EXPECT_EQ(packed[2].get<std::string>(), "text");
    EXPECT_THROW(packed[0].get<std::string>(), stdext::exception);
    EXPECT_THROW(packed[2].get<uint32_t>(), stdext::exception);
    EXPECT_THROW(stdext::packed_any().get<std::string>(), stdext::exception);
}

TEST(StdextPackedAny, HeapHoldersAreClonedAndFreed)
{
    Tracked::alive = 0;
    {
        stdext::packed_any position(Tracked(100, 200, 7));
        EXPECT_FALSE(position.isInline());
        EXPECT_EQ(Tracked::alive, 1);
        stdext::packed_any copy = position;
        EXPECT_EQ(Tracked::alive, 2);
        EXPECT_EQ(copy.get<Tracked>().y, 200);
        // The move hands over the heap object instead of cloning it: `copy` is left empty and the
        // count stays at 2.
        stdext::packed_any moved = std::move(copy);
        EXPECT_TRUE(copy.empty());
        EXPECT_EQ(Tracked::alive, 2);
        // Storing an inline number must free the heap object held before, so the count drops to 1.
        moved = uint16_t(9);
        EXPECT_EQ(Tracked::alive, 1);
        EXPECT_EQ(moved.get<uint16_t>(), 9);
        // Four clones and `position` itself make five.
        std::vector<stdext::packed_any> table(4, position);
        EXPECT_EQ(Tracked::alive, 5);
    }
    EXPECT_EQ(Tracked::alive, 0);
}

} // namespace
