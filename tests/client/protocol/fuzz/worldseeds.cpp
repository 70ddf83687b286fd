/*
 * Builds the fuzz target's starting inputs for the map, creature, item and effect messages, and
 * holds the helpers that the other seed sources share. writeSeed puts the global version and
 * features in step with the header, runs a body that writes the messages, and joins header and
 * bytes. Map bodies go through area, which turns a sparse list of filled squares into tiles and
 * runs of empty ones that add up to the exact number of squares the reader expects. A wrong total
 * would shift the messages after it, so the totals below follow from the centre floor and the kind
 * of message.
 */
#include "worldseeds.h"

#include "client/support/servermessagewriter.h"
#include "client/support/worldmessages.h"
#include "client/support/worldthings.h"

#include <client/protocol/protocolversion.h>
#include <client/things/featureset.h>

#include <map>

namespace {

using namespace worldmessages;
using W = ServerMessageWriter;
// Tile index in reading order -> its things (written after the tile's lead fields).
using Things = std::map<int, std::function<void(W&)>>;

// An area of `total` tiles: the listed ones hold things, the rest are empty
// runs of at most 256 tiles, one run crossing into the next floor where it falls.
void area(W& w, int total, const Things& things)
{
    // next is the first square not yet accounted for. While a tile is open its end marker is still
    // owed, and that marker also carries the number of empty squares after it.
    int next = 0;
    bool open = false; // a tile's end marker is still to come
    const auto emptyUpTo = [&](int end) {
        int gap = end - next;
        if(open) {
            // After a tile, a run of n ends it and empties the n squares behind it; a run of 0
            // only ends it, which is what two neighbouring tiles need.
            const int run = std::min(gap, 255);
            skip(w, run);
            gap -= run;
            open = false;
        }
        while(gap > 0) {
            // With no tile open, a run of n empties n + 1 squares, hence the minus one. An empty
            // area of 3168 squares becomes twelve runs of 255, which cover 3072 squares, and one
            // of 95 for the remaining 96.
            const int run = std::min(gap - 1, 255);
            skip(w, run);
            gap -= run + 1;
        }
        next = end;
    };
    // The map iterates in ascending index, which the gaps rely on. An index has to lie below
    // total, or the closing gap would turn negative.
    for(const auto& [index, write] : things) {
        emptyUpTo(index);
        tileStart(w);
        write(w);
        open = true;
        next = index + 1;
    }
    // A tile on the last square leaves no gap, yet its end marker must still be written.
    if(open || next < total)
        emptyUpTo(total);
}

CreatureRecord newCreature(uint32_t id, uint8_t kind, const std::string& name)
{
    CreatureRecord record;
    record.id = id;
    // An id of 0 names no known creature to drop in exchange for the new one.
    record.removeId = 0;
    record.kind = kind;
    record.name = name;
    record.outfit.lookType = 3;
    record.mana = 40;
    record.mark = 7;
    return record;
}

} // namespace

std::string writeSeed(const WorldSeedState& state, int versionIndex, const std::vector<int>& features, uint8_t flags,
                      const std::function<void(ServerMessageWriter&)>& body)
{
    // The record writers choose their fields by the global version and features, so both must
    // match the header before body runs. Features are cleared first to keep an earlier seed's set
    // out, and again afterwards; the version keeps its value until the next call sets another or
    // worldSeeds ends.
    writableFeatures().reset();
    setSessionProtocolVersion(state.protocolVersion(versionIndex));
    for(const int feature : features)
        writableFeatures().set(feature, true);
    W w;
    body(w);
    writableFeatures().reset();
    return state.header(versionIndex, features, flags) + w.bytes();
}

ItemRecord seedItem(const std::string& name, int count)
{
    ItemRecord record;
    record.id = worldthings::fixture().id(name);
    record.countOrSubType = count;
    return record;
}

std::vector<std::string> worldSeeds(const WorldSeedState& state)
{
    constexpr int Full = 22 * 18; // the default aware range's area
    std::vector<std::string> seeds;
    const auto seed = [&](int versionIndex, const std::vector<int>& features, uint8_t flags, const std::function<void(W&)>& body) {
        seeds.push_back(writeSeed(state, versionIndex, features, flags, body));
    };
    const uint8_t all = state.withPlayerAndCreatures;

    // A description above ground: the player, items of every kind, a run across floors, a text.
    seed(3, {}, all, [&](W& w) {
        // From centre floor 7 the floors are read 7 down to 0, so index Full + 3 lies on floor 6
        // and 7 * Full + 1 on floor 0. Behind square 40 the first run covers 41 to 295 and the
        // second 296 to 398, which crosses from floor 7 into floor 6 at 396.
        w.opcode(100).position(Position(100, 100, 7));
        area(w, 8 * Full, {{0, [](W& t) { item(t, seedItem("grass"), false); creature(t, newCreature(0x10000000, 0, "Ann")); }},
                           {5, [](W& t) { item(t, seedItem("coins", 30), false); }},
                           {40, [](W& t) { item(t, seedItem("vial", 2), false); item(t, seedItem("bag"), false); item(t, seedItem("torch"), false); }},
                           {Full + 3, [](W& t) { item(t, seedItem("stone"), false); }},
                           {7 * Full + 1, [](W& t) { staticText(t, 20, "verdana-11px-rounded", "sign"); item(t, seedItem("wall"), false); }}});
    });
    // The same squares described again, as they were and then with other items.
    seed(3, {}, all, [&](W& w) {
        const Things same = {{0, [](W& t) { item(t, seedItem("grass"), false); item(t, seedItem("coins", 3), false); }},
                             {40, [](W& t) { item(t, seedItem("sand"), false); item(t, seedItem("vial", 2), false); item(t, seedItem("bag"), false); }}};
        // Square 0 differs only in its coin count, 3 against 4, while square 40 swaps two items
        // for one.
        const Things other = {{0, [](W& t) { item(t, seedItem("grass"), false); item(t, seedItem("coins", 4), false); }},
                              {40, [](W& t) { item(t, seedItem("sand"), false); item(t, seedItem("torch"), false); }}};
        for(const Things* things : {&same, &same, &other}) {
            w.opcode(100).position(Position(100, 100, 7));
            area(w, 8 * Full, *things);
        }
    });
    // Underground, with the tiles' lead fields and a creature already known.
    seed(3, {13, 90}, all, [&](W& w) {
        // From centre floor 9 the floors 7 to 11 are read, so there are five areas and 2 * Full is
        // the first square of floor 9.
        w.opcode(100).position(Position(200, 200, 9));
        CreatureRecord known = newCreature(0x10000001, 1, "Rat");
        // Marker 98 refers to a creature the client already has, here one of those that the state
        // flag asks for.
        known.marker = 98;
        area(w, 5 * Full, {{2 * Full, [known](W& t) { item(t, seedItem("sand"), false); creature(t, known); creatureTurn(t, 0x10000002, 3); }}});
        w.opcode(75).position(Position(200, 200, 9)).u8(9);
        area(w, Full, {{17, [](W& t) { item(t, seedItem("pool", 4), false); }}});
    });
    // Strips, without and with the centre in the message.
    seed(3, {}, all, [&](W& w) {
        w.opcode(100).position(Position(100, 100, 7));
        area(w, 8 * Full, {});
        w.opcode(102);
        // This strip and the one of 104 have 18 squares on each of eight floors, 144 in all; those
        // of 101 and 103 have 22, 176 in all.
        area(w, 8 * 18, {{3, [](W& t) { item(t, seedItem("grass"), false); }}});
        w.opcode(101);
        area(w, 8 * 22, {{30, [](W& t) { item(t, seedItem("stone"), false); }}});
        w.opcode(103);
        area(w, 8 * 22, {});
        w.opcode(104);
        area(w, 8 * 18, {});
    });
    seed(3, {31}, all, [&](W& w) {
        w.opcode(104).position(Position(0, 0, 7));
        area(w, 8 * 18, {{0, [](W& t) { item(t, seedItem("grass"), false); }}});
        // Centres at both ends of the 16-bit range make the strip's coordinates wrap. Floor 12
        // lies underground, so five floors follow instead of eight.
        w.opcode(101).position(Position(65535, 65535, 12));
        area(w, 5 * 22, {{5, [](W& t) { item(t, seedItem("grass"), false); }}});
    });
    // Floor changes: the reading ones, and the ones that leave floors 0..15.
    seed(3, {31}, all, [&](W& w) {
        // Six floors follow this message and three the next, then one each for the two after; the
        // last four messages carry no squares at all.
        w.opcode(190).position(Position(100, 100, 8));
        area(w, 6 * Full, {{Full + 1, [](W& t) { item(t, seedItem("sand"), false); }}});
        w.opcode(191).position(Position(100, 100, 7));
        area(w, 3 * Full, {{2 * Full, [](W& t) { item(t, seedItem("sand"), false); }}});
        w.opcode(190).position(Position(100, 100, 10));
        area(w, Full, {});
        w.opcode(191).position(Position(100, 100, 12));
        area(w, Full, {});
        w.opcode(190).position(Position(100, 100, 0));
        w.opcode(191).position(Position(100, 100, 15));
        w.opcode(191).position(Position(100, 100, 255));
        w.opcode(101).position(Position(100, 100, 255));
    });
    seed(3, {}, all, [&](W& w) {
        w.opcode(100).position(Position(100, 100, 0));
        area(w, 8 * Full, {});
        // Above floor 0 the centre's floor is -2: a strip still reads the eight floors from 7.
        w.opcode(190).opcode(190).opcode(101);
        area(w, 8 * 22, {});
        // Two steps bring the centre back from -2 to 0, again without any squares in the messages.
        w.opcode(191).opcode(191);
    });
    // Creature records with every optional field, then each creature update.
    seed(7, {14, 41, 54, 89, 122, 42, 44, 12, 104, 106, 113, 90}, all, [&](W& w) {
        CreatureRecord summon = newCreature(0x40000001, 3, "Wolf");
        summon.type = 3;
        w.opcode(106).position(Position(100, 100, 7));
        creature(w, summon);
        CreatureRecord again = newCreature(0x10000001, 0, "Bob");
        // Dropping and describing the same id makes the reader keep the creature it knows instead
        // of creating another.
        again.removeId = 0x10000001;
        again.type = 0;
        w.opcode(106).position(Position(100, 101, 7));
        creature(w, again);
        // A leading 0xFFFF, where a position's x would stand, says that a creature id follows
        // instead of a place.
        w.opcode(109).u16(0xFFFF).u32(0x40000001).position(Position(101, 100, 7)).u16(200);
        w.opcode(140).u32(0x10000001).u8(50).u8(1).u8(20);
        w.opcode(141).u32(0x10000001).u8(3).u8(200);
        w.opcode(142).u32(0x10000002);
        OutfitRecord look;
        look.lookType = 5;
        look.shader = "x";
        outfit(w, look);
        w.opcode(143).u32(0x10000001).u16(100).u16(200);
        w.opcode(144).u32(0x10000001).u8(1).opcode(145).u32(9).u8(2).opcode(146).u32(0x10000001).u8(0);
        w.opcode(128).u32(0x10000001).string("s").opcode(134).u32(0x10000001).u8(9).opcode(138).u32(0x10000001).u8(1);
        w.opcode(135).u8(9);
        // Nine ids match the count just written, 0x10000001 to 0x10000009.
        for(uint32_t id = 0; id < 9; ++id)
            w.u32(0x10000001 + id);
    });
    seed(2, {}, all, [&](W& w) {
        w.opcode(106).position(Position(100, 100, 7));
        creature(w, newCreature(0x40000002, 1, "Rat"));
        w.opcode(143).u32(0x40000002).u16(150);
        w.opcode(106).position(Position(100, 100, 7));
        creature(w, newCreature(5, 0, "by id"));
    });
    // Items with every optional field; transforms, removals, a tile update.
    seed(3, {108, 123, 15, 93, 126, 41, 19}, all, [&](W& w) {
        const Position pos(100, 100, 7);
        ItemRecord full = seedItem("bag");
        full.quickLootFlags = 5;
        full.customAttributes = {{1, 2}};
        full.tier = 1;
        full.timed = ItemRecord::Timed{1, 1, 3};
        w.opcode(106).position(pos).u8(0);
        item(w, full, false);
        w.opcode(106).position(pos).u8(1);
        // A count of 1000 does not fit a byte; it relies on feature 108, which widens the count.
        item(w, seedItem("coins", 1000), false);
        w.opcode(106).position(pos).u8(2);
        item(w, seedItem("torch"), false);
        w.opcode(107).position(pos).u8(1);
        item(w, seedItem("vial", 7), false);
        // Three things were added, at 0 to 2, so 9 names a stack position above them.
        w.opcode(108).position(pos).u8(0).opcode(108).position(pos).u8(9);
        w.opcode(105).position(pos);
        tileStart(w);
        // Twelve things take the stack positions 0 to 11, and 11 is the first position that the
        // tile reader reports as too many.
        for(int i = 0; i < 12; ++i)
            item(w, seedItem("stone"), false);
        skip(w, 0);
    });
    // Effects, missiles and texts.
    seed(4, {89, 127}, all, [&](W& w) {
        const Position pos(100, 100, 7);
        w.opcode(131).string("").position(pos).u8(3).u8(7).u8(4).u8(2).u8(1).u8(1).u8(5).u8(40).u8(0xFF).u8(0xFF).u8(9).u8(0);
        w.opcode(133).position(pos).position(Position(0, 0, 7)).u8(0).string("s");
        w.opcode(132).position(pos).u8(1).string("verdana-11px-rounded").string("10").string("");
        w.opcode(52).position(pos).u8(2).string("11").string("");
    });
    seed(3, {16, 77}, all, [&](W& w) {
        w.opcode(131).string("s").position(Position(100, 100, 7)).u16(3);
        // The number after the two positions takes two bytes here and one in the seed before.
        w.opcode(133).position(Position(100, 100, 7)).position(Position(104, 100, 7)).u16(5).string("");
    });
    // The readers as scripts call them: an area, a thing, a creature, an item, an outfit, a tile.
    seed(3, {}, uint8_t(all | state.readerCalls), [&](W& w) {
        // A leading byte, 0 to 5, picks the reader to call. This one describes 3 x 2 squares from
        // floor 7, thus 6 squares on each of eight floors.
        w.u8(0).u16(100).u16(100).u8(7).u8(3).u8(2);
        area(w, 8 * 6, {{1, [](W& t) { item(t, seedItem("grass"), false); }}});
        w.u8(1);
        item(w, seedItem("coins", 3), false);
        w.u8(2);
        creature(w, newCreature(0x10000009, 2, "Npc"));
        w.u8(3);
        item(w, seedItem("bag"), true);
        w.u8(4).u8(0);
        outfit(w, OutfitRecord{});
        w.u8(5).position(Position(100, 100, 7));
        tile(w, {seedItem("stone"), seedItem("coins", 2)});
    });
    // writeSeed leaves the last seed's version behind, so it is cleared for whatever runs next.
    setSessionProtocolVersion(0);
    return seeds;
}
