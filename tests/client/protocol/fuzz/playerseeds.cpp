/*
 * Builds the fuzz target's starting inputs for the own character's side of the protocol. Each
 * input comes from one call of the local seed helper, which hands a version index, feature
 * numbers, state flags and a body to writeSeed and appends the returned bytes. A body chains
 * several server messages, so that a later one can act on what an earlier one left, such as a
 * container that is opened and then changed. The same opcode appears under several versions and
 * feature sets because its field widths and optional fields change with them.
 */
#include "playerseeds.h"

#include "client/support/worldthings.h"

#include <functional>

namespace {

using namespace worldmessages;
using W = ServerMessageWriter;

// Looks an id up by thing name, for the places that write a bare u16 id instead of a whole item
// record.
uint16_t idOf(const std::string& name) { return worldthings::fixture().id(name); }

} // namespace

std::vector<std::string> playerSeeds(const WorldSeedState& state)
{
    std::vector<std::string> seeds;
    // Captures by reference, so it must not outlive this call; the order of the calls below is the
    // order of the returned seeds.
    const auto seed = [&](int versionIndex, const std::vector<int>& features, uint8_t flags, const std::function<void(W&)>& body) {
        seeds.push_back(writeSeed(state, versionIndex, features, flags, body));
    };
    const uint8_t all = state.withPlayerAndCreatures;

    // Statistics, skills, basic data and blessings: the plain layout at 860.
    seed(0, {}, all, [](W& w) {
        w.opcode(160).u16(150).u16(200).u16(12345).u32(1000).u16(20).u8(50).u16(60).u16(90).u8(7).u8(30).u8(100);
        w.opcode(161);
        for(int i = 0; i < 8; ++i)
            w.u8(10 + i).u8(40 + i);
        // The u16 of 2 is followed by two bytes, while the 159 of the next seed has 0 there and
        // ends.
        w.opcode(159).u8(1).u8(4).u16(2).u8(10).u8(20);
        w.opcode(156).u16(5);
    });
    // Every optional field, the old block at 1054.
    seed(1, {6, 7, 8, 9, 10, 20, 28, 29, 43, 53, 57, 66, 76, 78, 79, 83, 84}, all, [](W& w) {
        w.opcode(160).u32(150).u32(200).u32(12345).u32(20000).u64(1000).u32(20).u8(50).doubleValue(1.5, 1);
        w.u32(60).u32(90).u16(7).u8(5).u8(30).u16(100).u16(2520).u16(220).u16(300).u16(600);
        w.opcode(161);
        for(int i = 0; i < 14; ++i) {
            w.u16(10 + i).u16(5 + i);
            if(i < 8)
                w.u8(40 + i);
        }
        w.opcode(159).u8(0).u32(99).u8(2).u8(0).u16(0);
    });
    // The new layout at 1240: the magic level and total capacity with the skills.
    seed(7, {8, 9, 20, 66, 76, 89}, all, [](W& w) {
        w.opcode(160).u16(150).u16(200).u16(12345).u32(1000).u16(20).u8(50).u16(1).u16(2).u16(3).u16(4);
        w.u16(60).u16(90).u8(100).u16(220).u16(600).u16(1).u8(2);
        w.opcode(161).u16(70).u16(60).u16(0).u16(33);
        for(int i = 0; i < 14; ++i) {
            w.u8(10 + i).u8(5 + i);
            if(i < 8)
                w.u16(0).u16(40 + i);
        }
        w.u32(12345).u32(0);
        w.opcode(156).u16(7).u8(1);
    });
    // Helpers, cooldowns, modes, unjustified points, PvP situations, GM actions and hints.
    seed(3, {50}, all, [](W& w) {
        w.opcode(148).u32(0x10000001).u16(4).opcode(148).u32(0x20000000).u16(1);
        w.opcode(164).u8(3).u32(1000).opcode(165).u8(2).u32(1500).opcode(166).u32(800);
        w.opcode(167).u8(1).u8(1).u8(0).u8(2);
        w.opcode(183).u8(1).u8(2).u8(3).u8(4).u8(5).u8(6).u8(7).opcode(184).u8(3);
        w.opcode(11).raw(std::string(20, '\x01'));
        w.opcode(174).u16(5).opcode(177).opcode(179).u16(6).opcode(220).u8(9);
    });
    seed(0, {}, all, [](W& w) { w.opcode(11).raw(std::string(20, '\x02')).opcode(167).u8(2).u8(0).u8(1); });
    // VIP states and logouts, the VIP groups of the new layout; deaths.
    seed(3, {35}, all, [](W& w) { w.opcode(211).u32(7).u8(2).opcode(212).u32(7).opcode(40); });
    seed(7, {4, 70, 89}, all, [](W& w) {
        w.opcode(211).u32(7).opcode(212).u8(2).u8(1).string("friends").u8(0).u8(2).string("").u8(1).u8(5);
        w.opcode(40).u8(0).u8(20).u8(0);
    });
    // Flags of 0 ask for no local player, so the death arrives with nobody to apply it to.
    seed(3, {4, 70}, 0, [](W& w) { w.opcode(40).u8(1); });

    // Containers without pages: open, add, update, remove, close; one over the other.
    seed(3, {}, all, [](W& w) {
        // The opcode and the container number are written while the arguments are evaluated,
        // before item appends its record, so the bytes land in message order.
        item(w.opcode(110).u8(0), seedItem("bag"), true);
        // The last 2 is the number of item records that follow; the container opened over this one
        // has 0 there and no items.
        w.string("backpack").u8(8).u8(0).u8(2);
        item(w, seedItem("coins", 25), true);
        item(w, seedItem("stone"), true);
        item(w.opcode(112).u8(0), seedItem("torch"), true);
        item(w.opcode(113).u8(0).u8(1), seedItem("vial", 2), true);
        w.opcode(114).u8(0).u8(0);
        item(w.opcode(110).u8(0), seedItem("bag"), true);
        w.string("again").u8(4).u8(1).u8(0);
        // Container 9 was not opened in this seed, so the second close names one that the messages
        // never introduced.
        w.opcode(111).u8(0).opcode(111).u8(9);
    });
    // With pages, tooltips and quick-loot flags; a remove that brings a last item.
    seed(7, {40, 89, 93, 123}, all, [](W& w) {
        item(w.opcode(110).u8(1), seedItem("bag"), true);
        w.string("depot").u8(2).u8(1).u8(0).u8(1).u8(1).u16(5).u16(0).u8(1);
        item(w, seedItem("stone"), true);
        item(w.opcode(112).u8(1).u16(1), seedItem("coins", 3), true);
        item(w.opcode(113).u8(1).u16(0), seedItem("pool", 1), true);
        // With pages the slot takes two bytes. The u16 after it is the id of the item that moves
        // in, so the id is already written when the item follows; 0, as in the last message, means
        // that no item follows.
        w.opcode(114).u8(1).u16(0).u16(idOf("torch"));
        item(w, seedItem("torch"), true, true);
        w.opcode(114).u8(1).u16(4).u16(0);
    });
    // Inventory items, NPC trade (u8 count at 860), player goods, trades, edit windows and 158.
    seed(0, {5}, all, [](W& w) {
        item(w.opcode(120).u8(3), seedItem("bag"), true);
        item(w.opcode(120).u8(11), seedItem("coins", 10), true);
        w.opcode(121).u8(11);
        w.opcode(122).string("shop").u8(2);
        w.u16(idOf("coins")).u8(1).string("coins").u32(1).u32(100).u32(100);
        w.u16(60000).u8(0).string("unknown").u32(5).u32(0).u32(0);
        w.opcode(123).u32(1000).u8(1).u16(idOf("coins")).u8(40).opcode(124);
        item(w.opcode(125).string("bob").u8(1), seedItem("stone"), true);
        item(w.opcode(126).string("al").u8(1), seedItem("torch"), true);
        w.opcode(127);
        item(w.opcode(150).u32(7), seedItem("stone"), true);
        w.u16(100).string("text").string("writer");
        w.opcode(151).u8(1).u32(8).string("list");
        w.opcode(158).u8(2).u8(1).u8(1).u8(0);
    });
    seed(7, {22, 39, 51, 85, 87, 89}, all, [](W& w) {
        w.opcode(122).u16(1).string("x").u16(1);
        // Five billion is above 4294967295, the largest u32, so this value and the one in the 123
        // below need the u64 form; the 300 there is likewise too large for a u8.
        w.u16(idOf("vial")).u8(2).string("vial").u32(10).u64(5000000000ull).u64(7);
        w.opcode(123).u64(6000000000ull).u8(1).u16(idOf("coins")).u16(300);
        item(w.opcode(125).string("bob the trader").u8(1), seedItem("stone"), true);
        item(w.opcode(150).u32(7), seedItem("stone"), true);
        w.u16(100).string("a").string("b").string("c");
        w.opcode(158).u8(1).u8(9);
    });
    return seeds;
}
