// The world's XML files from outside: the house file, the spawn file, the
// monster index and creature descriptions end in what they read or in an
// error. The first byte picks the reader.
#include "client/things/itemworld.h"
#include "support/fuzz_driver.h"

#include <client/map/creaturemanager.h>
#include <client/map/housemanager.h>
#include <client/map/map.h>

#include <framework/core/eventdispatcher.h>
#include <framework/stdext/exception.h>

#include <physfs.h>

#include <cstdlib>

// The first byte modulo 4 picks the reader and the rest is its XML text: 0 goes to the houses, 1
// to a creature description, 2 to the monster index and 3 to the spawns, so a first byte of 7 also
// reads spawns. The managers are new for each input, while the map, the thing types and PhysFS are
// global and outlive it. A stdext::exception is an accepted end; another exception type or an
// abort stops the run as a finding.
VK_FUZZ_TARGET(data, size)
{
    // The index's entries are looked up in an empty search path.
    static const bool started = PHYSFS_init(nullptr) != 0;
    // Spawned creatures go onto tiles, which ask the thing types.
    static const bool loaded = (itemworld::load(), true);
    (void)loaded;
    // The selector byte must exist before data[0] is read, and with size 0 the size - 1 below
    // would wrap to a huge length. An input of one byte passes and gives its reader an empty text.
    if(size < 1 || !started)
        return 0;
    // The length is given explicitly, so zero bytes inside the input stay in the text instead of
    // ending it.
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        switch(data[0] % 4) {
            case 0: {
                HouseManager houses;
                houses.readXml(text, "/fuzz.xml");
                // Sorting and the check after it run only when readXml returns; a file that throws
                // goes straight to the clean-up below.
                houses.sort();
                // A null entry would be a broken list rather than bad input, so it aborts instead
                // of counting as an error of the file.
                for(const HousePtr& house : houses.getHouseList()) {
                    if(!house)
                        std::abort();
                }
                break;
            }
            case 1: {
                CreatureManager creatures;
                creatures.loadCreatureBuffer(text);
                if(creatures.getCreatures().size() > 1)
                    std::abort(); // one description gives at most one type
                break;
            }
            case 2: {
                CreatureManager creatures;
                creatures.readMonsterIndex(text, "/fuzz/monsters.xml");
                break;
            }
            default: {
                CreatureManager creatures;
                // Spawn entries refer to creatures by name, so two types are registered first: a
                // monster with a look type and an npc that looks like an item. Without them the
                // names in a mutated spawn file would have no type to match in this new manager.
                creatures.loadCreatureBuffer("<monster name=\"rat\"><look type=\"1\"/></monster>");
                creatures.loadCreatureBuffer("<npc name=\"guard\"><look typeex=\"100\"/></npc>");
                creatures.readSpawns(text, "/fuzz.xml");
                creatures.clearSpawns();
                break;
            }
        }
    } catch(const stdext::exception&) {
    }
    // This stands after the catch so that it also runs for a file that failed halfway. Creatures
    // placed before the error sit on tiles of the global map, and would otherwise still be there
    // for the next input and make a finding hard to repeat.
    g_map.clean();
    // Creatures leaving their tiles post events, as the program's loop would run them.
    g_dispatcher.poll();
    return 0;
}

// Each seed starts with its selector as an escaped byte. The zero one is built with std::string(1,
// '\0'), because a literal that starts with a zero byte would convert to an empty string. The
// texts mix valid entries with edge cases: house id 5 twice, house id -1, a monster name with no
// registered type and a spawn radius of -1.
VK_FUZZ_SEEDS
{
    return {
        std::string(1, '\0') + "<houses><house houseid=\"5\" name=\"a\" rent=\"10\" townid=\"1\" size=\"3\" guildhall=\"1\" "
                                "entryx=\"1\" entryy=\"2\" entryz=\"7\"/><house houseid=\"-1\"/><house houseid=\"5\" name=\"b\"/></houses>",
        std::string("\1<monster name=\" GREEN  dragon\"><look type=\"1\" head=\"2\" addons=\"3\"/><look typeex=\"9\"/></monster>"),
        std::string("\1<npc name=\"x\"><look typeex=\"1234\"/></npc>"),
        std::string("\2<monsters><monster file=\"dragon\"/><x file=\"a.xml\"/></monsters>"),
        std::string("\3<?xml version=\"1.0\"?><spawns><spawn centerx=\"100\" centery=\"100\" centerz=\"7\" radius=\"2\">"
                    "<monster name=\"rat\" spawntime=\"60\" direction=\"2\" x=\"-2\" y=\"1\" z=\"7\"/>"
                    "<npc name=\"GUARD\" x=\"5\" y=\"0\" z=\"7\"/><monster name=\"none\" x=\"0\" y=\"0\" z=\"7\"/></spawn>"
                    "<spawn centerx=\"1\" centery=\"1\" centerz=\"0\" radius=\"-1\"><npc name=\"guard\" x=\"9\" y=\"9\" z=\"1\"/></spawn></spawns>"),
        // Damaged text that ends in UTF-8 lead bytes: the XML reader stepped past its end.
        std::string(
        "\x03<?xml versioAn=\x22\x31.0\x22?><spawns><spawn centerx=\x22\x31\x30\x30\x22 centery=\x22\x33\x30\x30"
        "\x22 centerz=\x22\x37\x22 radzzzzzzzzzzzzzzzius=\x22\x32\x22><mons1er name=\x22\x01<mrat\x22 spawntim"
        "e=\x22\x36\x30\x22 dtion=\x22\x32\x22 x=\x22-2\x22 y=\x22\x31\x22 z=\x22\x37\x22/>\xC1nnn apc\x22 y\x22"
        " c centerzawonstntime=\x22\x36\x31\x22 dname=\x22NNNNNNN\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\x65r name=\x22"
        "  \x0A\x0A\x0A\x0A\x0A\x0A:E\xBC\x64\x22/\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2R\xD2\xD2\xD2\xD2"
        "\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\x61me=\x22NNNNNNN\xD2\xD2\xD2"
        "\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2R\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2"
        "\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2"
        "\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2"
        "\xD2\xD2\xD2>/te\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2NNNNNNN\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
        "\xFFNNNNN\xFF\xFFok tirection=\x22\x31\x22 x=\x22-2\x22 y=\x22\x31\x22 z=\xD2\xD2\xD2\xD2\xD2\xD2\xD2"
        "\xD2>/te\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2"
        "\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2"
        "\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2"
        "\x09\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2\xD2",
            567),
    };
}
