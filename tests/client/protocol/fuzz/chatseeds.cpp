/*
 * Builds seed inputs for the fuzz target: every seed pairs a version index, a feature list and
 * state flags with a body of server commands, and the seeds are returned in the order written. A
 * body appends to one writer, so the order of its calls is the order of the bytes, and a field of
 * the wrong width shifts everything behind it. Versions and features change which fields exist and
 * how wide they are, which is why several commands recur in different layouts.
 */
#include "chatseeds.h"

#include "client/support/servermessagewriter.h"
#include "client/support/worldmessages.h"

#include <client/protocol/messagemodes.h>

#include <functional>

namespace {

using namespace worldmessages;
using W = ServerMessageWriter;

// Indexes into the fuzz target's ProtocolVersions, where entry 3 is 1100 and entry 7 is 1240; the
// bare 0 and 6 further down pick 860 and 1220. Reordering that table changes what these seeds
// mean.
constexpr int V1100 = 3;
constexpr int V1240 = 7;

OutfitRecord look()
{
    OutfitRecord record;
    record.lookType = 3;
    record.head = 1;
    return record;
}

uint8_t mode(int value) { return translateMessageModeToServer(static_cast<Qln::MessageMode>(value)); }

// The argument is both the count byte and the number of entries after it, so the two agree up to
// 255, the most one byte holds. With 0 the record goes straight from the count to the closing
// numbers.
void imbuement(W& w, int sources)
{
    w.u32(1).string("Vampirism").string("life").string("skill").u16(7).u32(3600).u8(1).u8(uint32_t(sources));
    for(int i = 0; i < sources; ++i)
        w.u16(102).string("from a rat").u16(5);
    w.u32(1000).u8(90).u32(500);
}

} // namespace

std::vector<std::string> chatSeeds(const WorldSeedState& state)
{
    std::vector<std::string> seeds;
    // The mode bytes follow the session's version as well.
    const auto seed = [&](int versionIndex, const std::vector<int>& features, uint8_t flags, const std::function<void(W&)>& body) {
        seeds.push_back(writeSeed(state, versionIndex, features, flags, body));
    };
    // In the fuzz target this is 2 | 3 << 3 = 26: a local player with id 0x10000000 and three
    // creatures, 0x10000001 to 0x10000003.
    const uint8_t all = state.withPlayerAndCreatures;
    const Position spot(100, 100, 7);

    // Talk in every layout, channels and rule violations.
    seed(V1100, {22, 45, 46}, all, [&](W& w) {
        // What follows the mode byte depends on the mode: a position for 1, a 16-bit number for 7,
        // and for 4 the text at once.
        w.opcode(170).u32(0).string("ann lee").u16(8).u8(mode(1)).position(spot).string("hi").string("");
        w.opcode(170).u32(9).string("bob").u16(8).u8(mode(7)).u16(5).string("sell").string("");
        w.opcode(170).u32(0).string("cid").u16(8).u8(mode(4)).string("psst").string("");
        w.opcode(171).u8(2).u16(5).string("Trade").u16(7).string("Help");
        w.opcode(172).u16(5).string("Trade");
        w.opcode(173).string("ann");
        w.opcode(175).string("bad").opcode(176).string("bad");
        w.opcode(178).u16(6).string("own");
        w.opcode(243).u16(5).string("ann").u8(1);
    });
    seed(V1240, {11, 45, 46, 83, 89}, all, [&](W& w) {
        // The number after the name is 32 bits wide in this layout; 70000 would not fit the 16
        // bits used in the seed above.
        w.opcode(170).u32(3).string("Ann").u32(70000).u8(mode(13)).u16(5).string("x").string("");
        w.opcode(172).u16(5).string("Trade").u16(1).string("ann").u16(1).string("bob");
        w.opcode(170).u32(0).string("Ann").u32(1).u8(mode(5)).string("x").string("");
    });
    // Server texts with their numbers, and a byte without a mode.
    seed(V1100, {127}, all, [&](W& w) {
        w.opcode(180).u8(mode(21)).position(spot).u32(0).u8(180).u32(50).u8(30).string("").string("hit").string("");
        w.opcode(180).u8(mode(23)).position(spot).u32(7).u8(215).string("verdana-11px-rounded").string("heal").string("");
        w.opcode(180).u8(mode(6)).u16(5).string("a").string("b");
        w.opcode(180).u8(mode(31)).u16(5).string("a").string("b");
        w.opcode(180).u8(mode(18)).string("plain").string("");
        w.opcode(180).u8(200).string("x").string("");
    });
    // VIPs, their groups and the map marks of every sub-kind.
    seed(V1100, {52}, all, [&](W& w) {
        w.opcode(210).u32(7).string("ann").string("friend").u32(3).u8(1).u8(1);
        w.opcode(212).u32(7);
        w.opcode(221).position(spot).u8(4).string("cave");
    });
    seed(V1100, {38, 89}, all, [&](W& w) {
        w.opcode(210).u32(7).string("ann").u8(1).u8(2).u8(1).u8(2);
        w.opcode(212).u8(1).u8(1).string("Friends").u8(0).u8(5);
        // Here a byte choosing the sub-kind precedes the fields, while the seed before starts 221
        // with the position at once.
        w.opcode(221).u8(0).position(spot).u8(4).string("cave").u8(1);
        w.opcode(221).u8(1).u16(1).u32(0).u16(1).u16(2).u16(1).u16(3);
        w.opcode(221).u8(2).u16(1).u16(2).u8(3).u8(4);
        w.opcode(221).u8(3).u8(1).u8(2).u8(3);
        w.opcode(221).u8(5).u16(1).u8(2).u8(1).u16(1).u16(2).u8(3).u8(4);
        w.opcode(221).u8(7);
        w.opcode(221).u8(9).u32(1).u32(2).u8(1).u16(3).u32(4).u32(5).u8(6).u16(7);
        w.opcode(221).u8(10).u16(1);
    });

    // Control: features switched in mid-message, the aware range, extended opcodes, creature marks.
    seed(V1100, {}, all, [&](W& w) {
        // A count of 2, then pairs of feature and on-byte for 46 and 83. This seed's header leaves
        // both off, so the switch must come before the talk, whose layout relies on them.
        w.opcode(67).u16(2).u8(46).u8(1).u8(83).u8(1);
        w.opcode(170).string("Ann").u32(70000).u8(mode(1)).position(spot).string("x").string("");
        w.opcode(66).u8(17).u8(13);
        w.opcode(50).u8(0).string("on").opcode(50).u8(5).string("");
        w.opcode(59).u32(0x10000001).u32(1500).u8(1);
        w.opcode(147).u32(0x10000001).u8(0).u8(255);
        w.opcode(149).u32(0x10000001).u8(3);
        w.opcode(239).u8(13).u8(45);
        w.opcode(67).u16(1).u8(131).u8(1);
    });
    seed(0, {89}, all, [&](W& w) {
        // At this version the list starts with a count, 2. The second id, 0x10000009, is outside
        // the three creatures the target creates, so one command mixes a known and an unknown
        // creature.
        w.opcode(147).u8(2).u32(0x10000001).u8(1).u8(255).u32(0x10000009).u8(2).u8(30);
        w.opcode(149).u32(0x10000002).u8(3).u32(9);
    });
    // The skipped bodies.
    seed(V1100, {93}, all, [&](W& w) {
        ItemRecord coins = seedItem("coins", 7);
        coins.tooltip = "shiny";
        w.opcode(118);
        item(w, coins, true);
        w.string("x");
        w.opcode(155).u8(1).u16(1).u8(2).raw(std::string(9, '\x01')).u8(1).u32(5).u8(6).string("s");
        w.opcode(192).u8(1).u8(1).u8(3).u16(4);
        w.opcode(207).u8(1).u8(2).string("a");
        item(w, seedItem("bag"), true);
        w.u8(3).u8(1).string("b").string("c");
        w.opcode(226).u8(1).u32(2).u8(3).u8(1).string("t").u32(4).u16(5).u16(6);
        w.opcode(229).u8(1).u32(1).u8(2).string("a").u16(3);
        w.opcode(234).u32(1).string("abc").opcode(237).u8(1).string("abc");
        w.opcode(245).u16(1).u16(1).u8(2).u16(3);
    });
    seed(6, {89}, all, [&](W& w) {
        // Compared with the seed above, an extra byte stands before the nine raw ones, and
        // another, 9, near the start of 207.
        w.opcode(155).u8(1).u16(1).u8(2).u8(3).raw(std::string(9, '\x01')).u8(0);
        w.opcode(207).u8(1).u8(9).u8(2).string("a");
        item(w, seedItem("stone"), true);
        w.u8(3).u8(0);
    });

    // Store: categories, offers (old and new layout, "Home"), history, purchase, coins, errors.
    seed(V1100, {74}, all, [&](W& w) {
        w.opcode(251).u8(0).u16(1).string("Gold").string("coins").u8(2).u8(2).string("a").string("b").string("");
        w.opcode(252).string("Mounts").u16(1).u32(7).string("Boots").string("fast").u32(250).u8(2).u32(1).u32(2).u8(1)
            .string("why").u8(1).string("x").u16(1).string("p").u8(2);
        outfit(w, look(), true);
        w.opcode(253).u32(1).u32(3).u8(1).u32(0).u8(0).u32(250).string("Boots");
        w.opcode(254).u8(0).string("done").u32(7).u32(8);
        // The first byte says whether amounts follow: 1 brings two numbers, 0 none.
        w.opcode(223).u8(1).u32(100).u32(20).opcode(223).u8(0);
        w.opcode(224).u8(3).string("no");
    });
    seed(V1240, {74, 89}, all, [&](W& w) {
        w.opcode(251).u16(1).string("Gold").u8(1).u8(0).string("");
        w.opcode(252).string("Home").u32(0).u8(0).u8(0).u16(0).u16(1).string("Horse").u8(1).u32(2).u16(0).u32(20).u8(0).u8(0)
            .u8(1).u8(0).string("icon").u8(0).string("").u32(0).u16(0).u8(0).u16(0);
        // Two entries, each with a name and a kind byte that decides what comes next: a 32-bit
        // number for 4, a string for 5.
        w.u8(2).string("a").u8(4).u32(1).u8(0).u8(0).string("b").u8(5).string("s").u8(0).u8(0).u8(0);
        w.opcode(253).u32(0).u32(1).u8(1).u32(9).u32(0).u8(0).u32(250).u8(0).string("Boots").u8(0);
        w.opcode(254).u8(0).string("done");
        w.opcode(223).u8(1).u32(100).u32(20).u32(3).u32(99);
    });
    // Prey in every state, with the new layout's extras and long times.
    seed(V1100, {}, all, [&](W& w) {
        w.opcode(230).u8(1).u16(300).opcode(231).u8(2).u16(60).opcode(233).u32(1000);
        // The second byte is the state and picks the fields; states 0 to 5 close with the same
        // 16-bit 60, while the 9 at the end brings no fields.
        w.opcode(232).u8(0).u8(0).u8(5).u16(60);
        w.opcode(232).u8(0).u8(1).u16(60);
        w.opcode(232).u8(0).u8(2).string("Rat");
        outfit(w, look(), true);
        w.u8(1).u16(2).u8(3).u16(4).u16(60);
        w.opcode(232).u8(0).u8(3).u8(1).string("Rat");
        outfit(w, look(), true);
        w.u16(60);
        w.opcode(232).u8(0).u8(4).u8(9).u16(10).u8(11).u8(0).u16(60);
        w.opcode(232).u8(0).u8(5).u16(2).u16(5).u16(6).u16(60);
        w.opcode(232).u8(0).u8(9);
    });
    seed(V1240, {89}, all, [&](W& w) {
        w.opcode(233).u32(1000).u8(3).u8(4).u32(0).u32(0).u8(0).u8(0);
        w.opcode(232).u8(0).u8(0).u8(5).u16(60).u8(1);
    });
    // Imbuements, the outfit window, quests, item information, dialogs, balances, the kill tracker.
    seed(V1100, {49, 12, 104, 106, 113}, all, [&](W& w) {
        // Three slots: the first holds an imbuement with two sources and two numbers, the 0 leaves
        // the second empty, and the third has an imbuement without sources. One more imbuement
        // follows behind its own count, then a 32-bit count of 1 with its single entry.
        w.opcode(235).u16(3031).u8(3).u8(1);
        imbuement(w, 2);
        w.u32(100).u32(200).u8(0).u8(1);
        imbuement(w, 0);
        w.u32(1).u32(2).u16(1);
        imbuement(w, 1);
        w.u32(1).u16(102).u16(5);
        w.opcode(236);
        w.opcode(200);
        outfit(w, look());
        w.u8(1).u16(130).string("Knight").u8(3).u8(1).u16(368).string("Horse");
        // Five more lists, each opened by a count byte, with counts 1, 0, 1, 0, 1, so filled and
        // empty ones alternate.
        w.u8(1).u16(1).string("Wing").u8(0).u8(1).u16(3).string("Glow").u8(0).u8(1).u16(5).string("Blue");
        w.opcode(240).u16(1).u16(1).string("A").u8(1);
        w.opcode(241).u16(5).u8(1).string("M").string("D");
        w.opcode(244).u8(1).u16(102).u8(5).string("coins");
        w.opcode(250).u32(7).string("Title").string("Text").u8(1).string("Ok").u8(1).u8(1).string("Choice").u8(3).u8(1).u8(2).u8(1);
        w.opcode(238).u8(1).u64(uint64_t(1) << 40);
        w.opcode(209).string("Rat").u16(5).u8(1).u8(2).u8(3).u8(4).u8(5).u8(1);
        item(w, seedItem("stone"), true);
        w.string("loot");
        w.opcode(217);
    });
    // Flags of 0 make this the one seed here that runs without a local player or known creatures.
    seed(V1100, {89, 125, 108}, 0, [&](W& w) {
        w.opcode(200);
        outfit(w, look());
        w.u8(128).u8(130).u8(0).u8(0);
        w.opcode(241).u16(5).u8(1).u16(9).string("M").string("D");
        w.opcode(244).u8(1).u16(102).u16(500).string("coins");
        w.opcode(209).string("Rat").u16(5).u8(1).u8(2).u8(3).u8(4).u8(5).u8(0);
        // The count claims 4294967295 entries, but the message ends after one. No command could be
        // read behind it, so it closes the body.
        w.opcode(235).u16(1).u8(0).u16(0).u32(0xFFFFFFFF).u16(102).u16(1);
    });
    return seeds;
}
