/*
 * Checks that the town list keeps insertion order, refuses repeated ids and null, answers failed
 * lookups with null, and sorts by name without disturbing equal names.
 */
#include <client/map/townmanager.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TownPtr town(uint32_t id, const std::string& name)
{
    return stdext::make_shared_object<Town>(id, name, Position(100, 200, 7));
}

std::vector<std::string> names(const TownManager& towns)
{
    std::vector<std::string> result;
    for(const TownPtr& t : towns.getTowns())
        result.push_back(t->getName() + ":" + std::to_string(t->getId()));
    return result;
}

} // namespace

TEST(Towns, AddKeepsTheFirstOfAnIdAndLookupsAnswerNull)
{
    TownManager towns;
    const TownPtr first = town(3, "Thais");
    towns.addTown(first);
    towns.addTown(town(1, "Carlin"));
    // Id 3 is taken, so this town is dropped whole and its name cannot be found either.
    towns.addTown(town(3, "Venore"));
    towns.addTown(nullptr);
    EXPECT_EQ(names(towns), (std::vector<std::string>{"Thais:3", "Carlin:1"}));
    EXPECT_EQ(towns.getTown(3), first);
    EXPECT_FALSE(towns.getTown(2));
    EXPECT_EQ(towns.getTownByName("Thais"), first);
    EXPECT_FALSE(towns.getTownByName("thais"));
    EXPECT_FALSE(towns.getTownByName("Venore"));
}

TEST(Towns, SortIsByBytesAndStable)
{
    TownManager towns;
    for(const auto& [id, name] : std::vector<std::pair<uint32_t, std::string>>{
            {1, "b"}, {2, "a"}, {3, "ab"}, {4, "B"}, {5, "a"}, {6, "\xc3\xa4"}})
        towns.addTown(town(id, name));
    // Capital B (0x42) comes before a (0x61), and the two towns named a stay in the order 2, 5.
    // The byte 0xc3 must compare as unsigned; as a negative char it would come first.
    towns.sort();
    EXPECT_EQ(names(towns), (std::vector<std::string>{"B:4", "a:2", "a:5", "ab:3", "b:1", "\xc3\xa4:6"}));
}

TEST(Towns, RemoveErasesOneAndKeepsTheOrder)
{
    TownManager towns;
    for(uint32_t id : {5, 6, 7, 8})
        towns.addTown(town(id, "t"));
    towns.removeTown(6);
    // An id that is not in the list leaves it unchanged.
    towns.removeTown(42);
    EXPECT_EQ(names(towns), (std::vector<std::string>{"t:5", "t:7", "t:8"}));
    towns.clear();
    EXPECT_TRUE(towns.getTowns().empty());
}
