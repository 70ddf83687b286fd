/*
 * Tests how creature spawns are built by hand, read from XML, searched and written back. The
 * fixture writes a small set of creature types into the data folder; a CreatureManager must load
 * these before it accepts a spawn file, and it takes such a file once. Adding an entry to a spawn
 * keeps its position and type there and also puts a creature on the global map. The tests check
 * both sides, because removing entries or spawns leaves the creatures standing. A type is shared
 * by its entries, so the last values read show in all of them.
 */
#include "mapfilestest.h"

#include <client/map/creaturemanager.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <tinyxml.h>

namespace {

class SpawnTest : public MapFilesTest
{
protected:
    void SetUp() override
    {
        MapFilesTest::SetUp();
        writeFile("/data/monsters/rat.xml", R"(<monster name="rat"><look type="1"/></monster>)");
        writeFile("/data/monsters/guard.xml", R"(<npc name="Guard"><look type="2"/></npc>)");
        writeFile("/data/monsters/monsters.xml", R"(<monsters><m file="rat"/><m file="guard"/></monsters>)");
    }

    // A manager with the types loaded; the spawns-loaded flag is its own.
    static void loadTypes(CreatureManager& manager) { manager.loadMonsters("/data/monsters/monsters.xml"); }

    static CreatureTypePtr typeNamed(const std::string& name)
    {
        auto type = stdext::make_shared_object<CreatureType>();
        type->setName(name);
        return type;
    }

    // Every spawn (by centre) with its radius and entries, as text, in position order.
    static std::string describe(const CreatureManager& manager)
    {
        // Copying into ordered maps gives a fixed text whatever order the manager and the spawn
        // keep their entries in. Spawn time, direction and race come from the type, so two entries
        // of one type print the same values.
        std::map<Position, std::string> spawns;
        for(const SpawnPtr& spawn : manager.getSpawns()) {
            std::map<Position, CreatureTypePtr> entries(spawn->getCreatureEntries().begin(), spawn->getCreatureEntries().end());
            std::ostringstream out;
            out << "r" << spawn->getRadius();
            for(const auto& [position, type] : entries)
                out << " [" << position << " " << type->getName() << " t" << type->getSpawnTime() << " d"
                    << type->getDirection() << " race" << type->getRace() << "]";
            spawns[spawn->getCenterPos()] = out.str();
        }
        std::ostringstream out;
        for(const auto& [centre, text] : spawns)
            out << centre << ": " << text << "\n";
        return out.str();
    }

    // The attributes of the saved file's creature elements, in document order, as text.
    std::vector<std::string> savedEntries(const std::string& file)
    {
        TiXmlDocument document;
        document.Parse(readFile(file).c_str());
        std::vector<std::string> entries;
        for(const TiXmlElement* spawn = document.RootElement()->FirstChildElement(); spawn; spawn = spawn->NextSiblingElement())
            for(const TiXmlElement* entry = spawn->FirstChildElement(); entry; entry = entry->NextSiblingElement()) {
                std::string text = entry->ValueStr();
                for(const TiXmlAttribute* a = entry->FirstAttribute(); a; a = a->Next())
                    text += std::string(" ") + a->Name() + "=" + a->Value();
                entries.push_back(text);
            }
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    CreatureManager creatures;
};

// The square is measured on x and y alone. For centre 100,100 and radius 2 the position 102,98
// lies exactly on the corner and is taken even on floor 5; x 103 is three away and is refused with
// a warning, and no tile comes into being there.
TEST_F(SpawnTest, CreaturesOnlyInsideTheSquare)
{
    const SpawnPtr spawn = creatures.addSpawn(Position(100, 100, 7), 2);
    const CreatureTypePtr rat = typeNamed("rat");
    spawn->addCreature(Position(102, 98, 5), rat);
    spawn->addCreature(Position(103, 100, 7), rat);
    EXPECT_TRUE(logged("WARNING: cannot place creature at 103 100 7 (spawn's center position: 100 100 7, spawn radius: 2) "
                       "(increment radius)"));
    ASSERT_EQ(spawn->getCreatures().size(), 1u);
    const TilePtr tile = g_map.getTile(Position(102, 98, 5));
    ASSERT_NE(tile, nullptr);
    ASSERT_EQ(tile->getCreatures().size(), 1u);
    EXPECT_EQ(static_cast<Creature*>(tile->getCreatures()[0].get())->getName(), "Rat");
    EXPECT_EQ(g_map.getTile(Position(103, 100, 7)), nullptr);

    // A second entry at a held position: the creature comes, the entry stays the first.
    spawn->addCreature(Position(102, 98, 5), typeNamed("cat"));
    EXPECT_EQ(spawn->getCreatures()[0], rat);
    EXPECT_EQ(tile->getCreatures().size(), 2u);
    spawn->removeCreature(Position(102, 98, 5));
    EXPECT_TRUE(spawn->getCreatures().empty());
    EXPECT_EQ(tile->getCreatures().size(), 2u);

    // The lookup uses the same square: 98,102 is two away on both axes and is found from floor 0,
    // while x 97 is three away and gives null.
    EXPECT_EQ(creatures.getSpawnForPlacePos(Position(98, 102, 0)), spawn);
    EXPECT_EQ(creatures.getSpawnForPlacePos(Position(97, 100, 7)), nullptr);
}

TEST_F(SpawnTest, UnlimitedRadiusTakesEveryPosition)
{
    const SpawnPtr spawn = creatures.addSpawn(Position(100, 100, 7), Spawn::UnlimitedRadius);
    spawn->addCreature(Position(60000, 5, 7), typeNamed("rat"));
    EXPECT_EQ(spawn->getCreatures().size(), 1u);
    for(const Position& position : {Position(0, 0, 0), Position(65000, 65000, 15), Position(100, 100, 7)})
        EXPECT_EQ(creatures.getSpawnForPlacePos(position), spawn);
}

TEST_F(SpawnTest, SpawnList)
{
    const SpawnPtr spawn = creatures.addSpawn(Position(10, 10, 7), 3);
    // A centre holds one spawn, so adding at 10,10,7 again hands back the spawn already there and
    // changes its radius from 3 to 5.
    EXPECT_EQ(creatures.addSpawn(Position(10, 10, 7), 5), spawn);
    EXPECT_EQ(spawn->getRadius(), 5);
    EXPECT_EQ(creatures.getSpawn(Position(10, 10, 7)), spawn);
    EXPECT_EQ(creatures.getSpawn(Position(10, 10, 6)), nullptr);
    EXPECT_EQ(creatures.getSpawns().size(), 1u);

    // Deleting goes by the given spawn's centre.
    auto other = stdext::make_shared_object<Spawn>();
    other->setCenterPos(Position(10, 10, 7));
    creatures.deleteSpawn(other);
    EXPECT_TRUE(creatures.getSpawns().empty());

    // The deleted spawn lives on through the test's own pointer and still puts its rat on the map.
    // With the rat of the new spawn that makes the two creatures counted at the end; clearSpawns
    // leaves them alone while it empties the entries of the spawn that `held` keeps alive.
    spawn->addCreature(Position(11, 11, 7), typeNamed("rat"));
    creatures.addSpawn(Position(10, 10, 7), 5)->addCreature(Position(11, 11, 7), typeNamed("rat"));
    const SpawnPtr held = creatures.getSpawn(Position(10, 10, 7));
    creatures.clearSpawns();
    EXPECT_TRUE(creatures.getSpawns().empty());
    EXPECT_TRUE(held->getCreatures().empty());
    EXPECT_EQ(g_map.getTile(Position(11, 11, 7))->getCreatures().size(), 2u);
}

// The order matters here. Loading before the types are known warns and leaves the loaded flag
// unset, so a later try can succeed; after that success the flag outlives clearSpawns and a
// further load is turned away.
TEST_F(SpawnTest, LoadingNeedsTypesAndHappensOnce)
{
    writeFile("/spawns.xml", R"(<spawns><spawn centerx="100" centery="100" centerz="7" radius="3"><monster name="rat" x="1" y="1" z="7"/></spawn></spawns>)");
    creatures.loadSpawns("/spawns.xml");
    EXPECT_TRUE(logged("WARNING: creatures aren't loaded yet to load spawns."));
    EXPECT_TRUE(creatures.getSpawns().empty());

    loadTypes(creatures);
    creatures.loadSpawns("/spawns.xml");
    EXPECT_TRUE(creatures.isSpawnLoaded());
    EXPECT_EQ(creatures.getSpawns().size(), 1u);
    creatures.clearSpawns();
    clearLog();
    creatures.loadSpawns("/spawns.xml");
    EXPECT_TRUE(logged("WARNING: attempt to reload spawns."));
    EXPECT_TRUE(creatures.getSpawns().empty());
}

TEST_F(SpawnTest, SpawnFileEntries)
{
    // Entries give x and y as offsets from the centre but z as the floor itself, so x -2, y 1
    // becomes 98,101 on floor 7. Names match whatever their case, direction 4 reads as 0, an
    // unknown name is skipped, centerz 65543 wraps by 65536 to 7, and a radius that is no number
    // becomes 0.
    writeFile("/spawns.xml", R"(<?xml version="1.0"?>
<spawns>
  <spawn centerx="100" centery="100" centerz="7" radius="3">
    <monster name="RAT" spawntime="60" direction="2" x="-2" y="1" z="7"/>
    <monster name="rat" spawntime="90" direction="4" x="1" y="0" z="6"/>
    <monster name="unicorn" x="0" y="0" z="7"/>
    <npc name="guard" direction="-1" x="0" y="0" z="7"/>
  </spawn>
  <spawn centerx="100" centery="100" centerz="7" radius="1"><npc name="guard" x="1" y="1" z="7"/></spawn>
  <spawn centerx="200" centery="50" centerz="65543" radius="x"/>
</spawns>)");
    loadTypes(creatures);
    creatures.loadSpawns("/spawns.xml");
    EXPECT_TRUE(logged("WARNING: could not find creature with name: unicorn"));
    // The rat shows the last entry read, the first spawn of a centre stays.
    EXPECT_EQ(describe(creatures), "100 100 7: r3 [98 101 7 Rat t90 d0 race1] [100 100 7 Guard t0 d0 race0] "
                                   "[101 100 6 Rat t90 d0 race1]\n"
                                   "200 50 7: r0\n");
    // The later spawn's creature is on the map all the same.
    EXPECT_EQ(g_map.getTile(Position(101, 101, 7))->getCreatures().size(), 1u);

    std::filesystem::create_directories(m_dir / "data");
    creatures.saveSpawns("/saved-spawns.xml");
    const std::string text = readFile("/data/saved-spawns.xml");
    EXPECT_EQ(text.substr(0, text.find('\n')), "<?xml ?>");
    // Positions turn back into offsets, 98 - 100 = -2, and the names come out as the types show
    // them, Rat for the RAT of the file.
    EXPECT_EQ(savedEntries("/data/saved-spawns.xml"),
              (std::vector<std::string>{"monster name=Rat spawntime=90 direction=0 x=-2 y=1 z=7",
                                        "monster name=Rat spawntime=90 direction=0 x=1 y=0 z=6",
                                        "npc name=Guard spawntime=0 direction=0 x=0 y=0 z=7"}));

    // The round trip needs a second manager, as the first one has its loaded flag set and would
    // refuse the file.
    CreatureManager loaded;
    loadTypes(loaded);
    loaded.loadSpawns("/data/saved-spawns.xml");
    EXPECT_EQ(describe(loaded), describe(creatures));
}

TEST_F(SpawnTest, DirectionsOutsideEastToWestReadAsNorth)
{
    loadTypes(creatures);
    std::string text = "<spawns><spawn centerx=\"10\" centery=\"10\" centerz=\"7\" radius=\"-1\">";
    // The length of the text so far serves as the x offset; it grows with every entry, so no two
    // entries share a position.
    for(const char* direction : {"0", "1", "2", "3", "4", "-1", "65537", "x"})
        text += std::string("<monster name=\"rat\" direction=\"") + direction + "\" x=\"" + std::to_string(text.size()) + "\" y=\"0\" z=\"7\"/>";
    writeFile("/spawns.xml", text + "</spawn></spawns>");
    creatures.loadSpawns("/spawns.xml");
    // The shared type shows the last direction read.
    EXPECT_EQ(creatures.getCreatureByName("rat")->getDirection(), Qln::North);

    // One type keeps one direction, so each value gets a manager of its own. The values are two
    // inside the accepted range and one just past either end.
    for(const auto& [direction, expected] : std::vector<std::pair<std::string, Qln::Direction>>{
            {"1", Qln::East}, {"3", Qln::West}, {"4", Qln::North}, {"-1", Qln::North}}) {
        CreatureManager manager;
        loadTypes(manager);
        writeFile("/one.xml", "<spawns><spawn centerx=\"10\" centery=\"10\" centerz=\"7\" radius=\"-1\"><monster name=\"rat\" "
                              "direction=\"" + direction + "\" x=\"0\" y=\"0\" z=\"7\"/></spawn></spawns>");
        manager.loadSpawns("/one.xml");
        EXPECT_EQ(manager.getCreatureByName("rat")->getDirection(), expected) << direction;
    }
}

TEST_F(SpawnTest, BadSpawnFilesKeepWhatWasRead)
{
    struct Case
    {
        std::string text;
        std::string error;
    };
    // This spawn comes before the fault in the first two cases, to show that it is kept. In the
    // second case the spawn at x 20 breaks off inside and is not counted, so one remains.
    const std::string good = R"(<spawn centerx="10" centery="10" centerz="7" radius="2"><monster name="rat" x="0" y="0" z="7"/></spawn>)";
    const std::vector<Case> cases = {
        {"<spawns>" + good + "<zone/></spawns>", "invalid spawn node"},
        {"<spawns>" + good + R"(<spawn centerx="20"><boss name="rat"/></spawn></spawns>)", "invalid spawn-subnode boss"},
        {"<places/>", "malformed spawns file"},
        {"<spawns", "cannot load spawns xml file '/bad.xml: '"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.error);
        CreatureManager manager;
        loadTypes(manager);
        clearLog();
        writeFile("/bad.xml", c.text);
        manager.loadSpawns("/bad.xml");
        EXPECT_TRUE(logged("ERROR: Failed to load '/bad.xml': " + c.error));
        EXPECT_FALSE(manager.isSpawnLoaded());
        EXPECT_EQ(manager.getSpawns().size(), c.text.find(good) != std::string::npos ? 1u : 0u);
    }
}

TEST_F(SpawnTest, SaveRefusesNamesThatClimbOutOfData)
{
    creatures.addSpawn(Position(1, 1, 7), 1);
    creatures.saveSpawns("/../spawns.xml");
    EXPECT_TRUE(logged("ERROR: Failed to save '/../spawns.xml': failed to save spawns XML /../spawns.xml: "
                       "a path with a '..' component is refused"));
    // The name would lead to the folder above the test's own, so that is where a wrongly written
    // file would turn up.
    EXPECT_FALSE(std::filesystem::exists(m_dir.parent_path() / "spawns.xml"));
}

} // namespace
