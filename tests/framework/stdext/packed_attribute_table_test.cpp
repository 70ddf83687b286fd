/*
 * Checks that the table stores values of mixed types under integer keys, lists keys in the order
 * they were first set, and owns what it holds. Tracked keeps a static count of live instances,
 * which lets a test tell a copy from a shared value and see when one is freed. Reported messages
 * reach a vector shared by the whole file through the collect callback, so a test that reads the
 * vector empties it first.
 */
#include "framework/stdext/packed_attribute_table.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Counts live instances, to see what the table frees.
struct Tracked
{
    static inline int alive = 0;
    explicit Tracked(int v = 0) : value(v) { ++alive; }
    Tracked(const Tracked& o) : value(o.value) { ++alive; }
    ~Tracked() { --alive; }
    int value;
};

std::vector<std::string> reports;
void collect(stdext::report_level, const std::string& message) { reports.push_back(message); }

template<class Key>
std::vector<unsigned> keysOf(const stdext::packed_attribute_table<Key>& table)
{
    std::vector<unsigned> keys;
    for(size_t i = 0; i < table.size(); ++i)
        keys.push_back(table.keyAt(i));
    return keys;
}

} // namespace

TEST(PackedAttributeTable, KeysKeepFirstSetOrderAndTheLastValue)
{
    stdext::packed_attribute_table<uint8_t> table;
    EXPECT_EQ(table.get<uint16_t>(4), 0);
    EXPECT_EQ(table.get<std::string>(6), "");
    EXPECT_FALSE(table.has(4));

    table.set(4, uint16_t(1));
    table.set(6, std::string("text"));
    table.set(4, uint16_t(2));
    table.set(2, uint32_t(0xDEADBEEF));
    // The sets for 4, 6, 4 and 2 list as 4, 6, 2, because setting a held key again changes its
    // value but not its place.
    EXPECT_EQ(keysOf(table), (std::vector<unsigned>{4, 6, 2}));
    EXPECT_EQ(table.get<uint16_t>(4), 2);
    EXPECT_EQ(table.get<std::string>(6), "text");
    EXPECT_EQ(table.get<uint32_t>(2), 0xDEADBEEFu);
    EXPECT_TRUE(table.has(6));

    // Replacing a held object's value frees the old one.
    table.set(9, Tracked(1));
    table.set(9, Tracked(2));
    // The temporaries passed to set die with their statements, so the one instance left is the
    // table's own copy of Tracked(2).
    EXPECT_EQ(Tracked::alive, 1);
    EXPECT_EQ(table.get<Tracked>(9).value, 2);
}

TEST(PackedAttributeTable, CopiesOwnTheirValues)
{
    auto source = std::make_unique<stdext::packed_attribute_table<uint16_t>>();
    source->set(1000, std::string("kept"));
    source->set(2, Tracked(5));
    source->set(3, uint64_t(1) << 60);

    stdext::packed_attribute_table<uint16_t> copy(*source);
    stdext::packed_attribute_table<uint16_t> assigned;
    assigned.set(7, std::string("replaced"));
    assigned = *source;
    // Source, copy and assigned each own one Tracked, which makes three. Destroying source must
    // then free just its own, leaving two.
    EXPECT_EQ(Tracked::alive, 3);
    source.reset();
    EXPECT_EQ(Tracked::alive, 2);

    for(const auto* table : {&copy, &assigned}) {
        EXPECT_EQ(keysOf(*table), (std::vector<unsigned>{1000, 2, 3}));
        EXPECT_EQ(table->get<std::string>(1000), "kept");
        EXPECT_EQ(table->get<Tracked>(2).value, 5);
        EXPECT_EQ(table->get<uint64_t>(3), uint64_t(1) << 60);
    }
    stdext::packed_attribute_table<uint16_t> moved(std::move(copy));
    EXPECT_TRUE(copy.empty());
    EXPECT_EQ(moved.get<std::string>(1000), "kept");
}

TEST(PackedAttributeTable, A256thKeyIsRefusedAndReported)
{
    stdext::set_report_sink(&collect);
    reports.clear();
    stdext::packed_attribute_table<uint16_t> table;
    // Keys 0 to 254 fill the table with 255 entries, the most it takes, so key 255 below would be
    // the 256th.
    for(uint16_t key = 0; key < 255; ++key)
        ASSERT_TRUE(table.set(key, uint64_t(key)));
    EXPECT_TRUE(table.set(uint16_t(254), uint64_t(1))) << "a held key is still replaced";
    EXPECT_TRUE(reports.empty());

    EXPECT_FALSE(table.set(uint16_t(255), uint64_t(7)));
    // The sink is taken out before the checks, so collect does not stay installed for later tests.
    stdext::set_report_sink(nullptr);
    EXPECT_EQ(reports.size(), 1u);
    EXPECT_EQ(table.size(), 255u);
    EXPECT_FALSE(table.has(255));
    EXPECT_EQ(table.get<uint64_t>(0), 0u);
    EXPECT_EQ(table.get<uint64_t>(254), 1u);
}
