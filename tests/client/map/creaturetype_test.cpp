/*
 * Tests how creature types are read from XML, looked up and turned into creatures. Descriptions
 * arrive as a buffer, through a monster index or from an npc folder, and in each case are appended
 * to the manager's list, which the tests compare in order. Lookups that find nothing answer a
 * shared null type and log a warning. Errors are raised as stdext::exception, and types read
 * before the error stay in the list.
 */
#include "mapfilestest.h"

#include <client/map/creaturemanager.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

using ::testing::ThrowsMessage;

namespace {

// Each test gets its own manager, because GoogleTest builds a new fixture object per test, so no
// types or loaded flags carry over.
class CreatureTypeTest : public MapFilesTest
{
protected:
    CreatureManager creatures;
};

std::vector<std::string> names(const std::vector<CreatureTypePtr>& types)
{
    std::vector<std::string> out;
    for(const CreatureTypePtr& type : types)
        out.push_back(type->getName());
    return out;
}

TEST_F(CreatureTypeTest, NamesAreNormalised)
{
    // Outer spaces are trimmed, each word gets a capital and the rest becomes lower case. Inner
    // spaces are kept, so two in a row stay two. Bytes above ASCII change case as well: \xE4 at
    // the start of a word becomes \xC4.
    for(const auto& [given, normalised] : std::vector<std::pair<std::string, std::string>>{
            {"  old MAN ", "Old Man"}, {" GREEN  dragon", "Green  Dragon"}, {"\xC4RGER \xE4GER", "\xC4rger \xC4ger"}, {"", ""}})
        EXPECT_EQ(CreatureType::normalizeName(given), normalised) << given;

    creatures.loadCreatureBuffer(R"(<npc name="  old MAN "><look type="1" head="2" body="3" legs="4" feet="5" addons="1" mount="2"/></npc>)");
    // The name asked for is normalised before comparing, so "OLD man" matches the stored "Old
    // Man".
    const CreatureTypePtr& found = creatures.getCreatureByName("OLD man");
    EXPECT_EQ(found->getName(), "Old Man");
    const Outfit outfit = found->getOutfit();
    EXPECT_EQ(outfit.category, ThingCategoryCreature);
    EXPECT_EQ((std::vector<int>{outfit.type, outfit.head, outfit.body, outfit.legs, outfit.feet, outfit.addons, outfit.mount}),
              (std::vector<int>{1, 2, 3, 4, 5, 1, 2}));

    // Two inner spaces survive normalising, so this is a different name. The result is the null
    // type with an empty name, not a null pointer.
    const CreatureTypePtr& missing = creatures.getCreatureByName("Old  Man");
    EXPECT_TRUE(logged("WARNING: could not find creature with name: Old  Man"));
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing, creatures.getNullCreatureType());
    EXPECT_EQ(missing->getName(), "");
}

TEST_F(CreatureTypeTest, ItemLooksAndTheFirstLookOnly)
{
    // A typeex look fills auxType and leaves type at its default. The second look is ignored, a
    // monster without a look isn't added, and one whose numbers don't parse is added with auxType
    // 0.
    creatures.loadCreatureBuffer(R"(<monster name="box"><look typeex="1234"/><look type="2"/></monster>)");
    creatures.loadCreatureBuffer(R"(<monster name="nothing"><voices/></monster>)");
    creatures.loadCreatureBuffer(R"(<monster name="bad numbers"><look type="x1" typeex="12 3"/></monster>)");
    ASSERT_EQ(names(creatures.getCreatures()), (std::vector<std::string>{"Box", "Bad Numbers"}));
    const Outfit outfit = creatures.getCreatures()[0]->getOutfit();
    EXPECT_EQ(outfit.category, ThingCategoryItem);
    EXPECT_EQ(outfit.auxType, 1234);
    EXPECT_EQ(outfit.type, Outfit().type);
    EXPECT_EQ(creatures.getCreatureByLook(1234), creatures.getCreatures()[0]);
    // A look matches on either type or auxType, so the box is also found by the default type it
    // never set.
    EXPECT_EQ(creatures.getCreatureByLook(Outfit().type), creatures.getCreatures()[0]);
    EXPECT_EQ(creatures.getCreatures()[1]->getOutfit().auxType, 0);
    EXPECT_EQ(creatures.getCreatureByLook(2), creatures.getNullCreatureType());
    EXPECT_TRUE(logged("WARNING: could not find creature with looktype: 2"));
}

TEST_F(CreatureTypeTest, BadDescriptionsRaise)
{
    EXPECT_THAT([&] { creatures.loadCreatureBuffer("<monster name="); },
                ThrowsMessage<stdext::exception>(::testing::StartsWith("cannot load creature buffer: ")));
    EXPECT_THAT([&] { creatures.loadCreatureBuffer("<creature name=\"x\"><look type=\"1\"/></creature>"); },
                ThrowsMessage<stdext::exception>("invalid root tag name"));
    // A document holding just a declaration and a comment has no root element and fails like one
    // with the wrong root.
    EXPECT_THAT([&] { creatures.loadCreatureBuffer("<?xml version=\"1.0\"?><!-- none -->"); }, ThrowsMessage<stdext::exception>("invalid root tag name"));
    EXPECT_TRUE(creatures.getCreatures().empty());
}

TEST_F(CreatureTypeTest, MonsterIndexEntriesAreRelativeToIt)
{
    writeFile("/data/monsters/dragon.xml", R"(<monster name="dragon"><look type="1"/></monster>)");
    // Both entries lead to the same dragon.xml, since a missing extension is added. Nothing
    // filters duplicates, so the type is listed twice.
    writeFile("/data/monsters/monsters.xml",
              R"(<monsters><monster name="Dragon" file="dragon"/><monster file="dragon.xml"/></monsters>)");
    EXPECT_FALSE(creatures.isLoaded());
    creatures.loadMonsters("/data/monsters/monsters.xml");
    EXPECT_EQ(names(creatures.getCreatures()), (std::vector<std::string>{"Dragon", "Dragon"}));
    EXPECT_TRUE(creatures.isLoaded());
    creatures.clear();
    EXPECT_TRUE(creatures.getCreatures().empty());
    // The flag records that an index was loaded, not that types are present, so clear leaves it
    // set.
    EXPECT_TRUE(creatures.isLoaded());
}

TEST_F(CreatureTypeTest, BadMonsterIndexesRaise)
{
    writeFile("/data/monsters/dragon.xml", R"(<monster name="dragon"><look type="1"/></monster>)");
    struct Case
    {
        // Written as bad.xml, followed by the start of the message it must raise.
        std::string index;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"<monsters", "cannot open monsters file '/data/monsters/bad.xml': '"},
        {"<creatures/>", "malformed monsters xml file"},
        {"<monsters><m file=\"dragon\"/><m file=\"missing\"/></monsters>", "unable to open file '/data/monsters/missing.xml'"},
    };
    for(const Case& c : cases) {
        writeFile("/data/monsters/bad.xml", c.index);
        EXPECT_THAT([&] { creatures.loadMonsters("/data/monsters/bad.xml"); },
                    ThrowsMessage<stdext::exception>(::testing::StartsWith(c.error)));
    }
    // The third index read the dragon before failing on the missing file, so that type stays
    // although the manager doesn't count as loaded.
    EXPECT_FALSE(creatures.isLoaded());
    EXPECT_EQ(names(creatures.getCreatures()), std::vector<std::string>{"Dragon"});
}

TEST_F(CreatureTypeTest, NpcFolders)
{
    writeFile("/data/npc/alice.xml", R"(<npc name="alice"><look type="1"/></npc>)");
    writeFile("/data/npc/bob", R"(<npc name="bob"><look type="2"/></npc>)");
    creatures.loadNpcs("/data/npc");
    // The trailing slash makes no difference, and loading the folder again adds both npcs again.
    // The file bob is read even without an extension.
    creatures.loadNpcs("/data/npc/");
    EXPECT_EQ(names(creatures.getCreatures()), (std::vector<std::string>{"Alice", "Bob", "Alice", "Bob"}));
    EXPECT_FALSE(creatures.isLoaded());

    EXPECT_THAT([&] { creatures.loadNpcs("/data/nobody"); },
                ThrowsMessage<stdext::exception>("NPCs folder '/data/nobody' was not found."));
    // Downloads are no folder of the search path: nothing to list, nothing raised.
    creatures.loadNpcs("/downloads");
    creatures.loadNpcs("/downloads/");
    EXPECT_EQ(creatures.getCreatures().size(), 4u);

    writeFile("/data/npc/broken.xml", "<npc");
    EXPECT_THAT([&] { creatures.loadNpcs("/data/npc"); },
                ThrowsMessage<stdext::exception>(::testing::StartsWith("cannot load creature buffer: ")));
    EXPECT_EQ(creatures.getCreatures().size(), 6u); // alice and bob came before it
}

TEST_F(CreatureTypeTest, CastMakesACreatureOfTheType)
{
    auto type = stdext::make_shared_object<CreatureType>();
    type->setName("rat KING");
    Outfit outfit;
    outfit.type = 2;
    outfit.head = 9;
    type->setOutfit(outfit);
    type->setDirection(Qln::West);
    // cast copies the outfit and direction and normalises the name. It places nothing on the map,
    // so the position is still the default one.
    const CreaturePtr creature = type->cast();
    EXPECT_EQ(creature->getName(), "Rat King");
    EXPECT_EQ(creature->getOutfit(), outfit);
    EXPECT_EQ(creature->getDirection(), Qln::West);
    EXPECT_EQ(creature->getPosition(), Position());

    const CreaturePtr plain = stdext::make_shared_object<CreatureType>()->cast();
    EXPECT_EQ(plain->getDirection(), Qln::North);
    EXPECT_EQ(plain->getName(), "");
}

} // namespace

namespace {

TEST_F(CreatureTypeTest, TerminateReleasesEverything)
{
    creatures.loadCreatureBuffer(R"(<npc name="a"><look type="1"/></npc>)");
    // Radius -1 puts no limit on the distance, so the creature at 11,11 is accepted.
    const SpawnPtr spawn = creatures.addSpawn(Position(10, 10, 7), -1);
    spawn->addCreature(Position(11, 11, 7), creatures.getCreatures()[0]);
    creatures.terminate();
    EXPECT_TRUE(creatures.getCreatures().empty());
    EXPECT_TRUE(creatures.getSpawns().empty());
    // The test still holds the spawn, so this shows that terminate empties the spawn itself and
    // not just the manager's list.
    EXPECT_TRUE(spawn->getCreatures().empty());
    // The null type goes too, so after terminate it is a null pointer rather than an empty type.
    EXPECT_EQ(creatures.getNullCreatureType(), nullptr);
}

} // namespace
