/*
 * Writes server messages byte by byte for the store, coins, prey, imbuements, outfits, quests and
 * dialogs, lets the protocol parse them and compares the script events that come out. Most tests
 * hand run a table of cases, each with a name, the enabled features, the client version, a
 * function that writes the message and the expected events as text, with arguments joined by |.
 * Features and version select the layout, so the bytes written must agree with both, or later
 * fields are read from the wrong place. Tests for unusual input parse one message directly and
 * then look at the log, the error text or the state of g_game and g_map.
 */
#include "gamehandlertest.h"

#include "support/luarun.h"

#include <framework/core/eventdispatcher.h>

#include <clocale>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <optional>
#include <tuple>

namespace {

using namespace worldmessages;
using W = ServerMessageWriter;

// Opcode of a message that tests append as a marker. Its light intensity reaches g_map only if the
// parser stopped at the right byte of the message before it.
constexpr uint8_t WorldLight = 130;

// The outfit of the prey and store messages (head only) and how scripts see it without features.
OutfitRecord look()
{
    // Each color field gets its own value, so two swapped fields would change the text.
    OutfitRecord record;
    record.lookType = 3;
    record.head = 1;
    record.body = 2;
    record.legs = 3;
    record.feet = 4;
    return record;
}
// Table keys appear in alphabetical order in the expected texts, whatever order the fields were
// written in.
const std::string LookText = "{auxType=0,body=2,feet=4,head=1,legs=3,type=3}";

struct Source
{
    uint16_t itemId;
    std::string description;
    uint16_t count;
};

// Writes one imbuement record; active slots and the offered list use the same form. The number of
// sources goes out as one byte, so a list can hold at most 255. The cost 4000000000 does not fit a
// signed 32-bit number.
void imbuement(W& w, uint32_t id, const std::string& name, const std::vector<Source>& sources)
{
    w.u32(id).string(name).string(name + " text").string("skill").u16(7).u32(3600).u8(1).u8(uint32_t(sources.size()));
    for(const Source& source : sources)
        w.u16(source.itemId).string(source.description).u16(source.count);
    w.u32(4000000000u).u8(90).u32(500);
}

// Builds the text expected for a record written by imbuement() with the same id and name; sources
// must already be formatted. The fixed values repeat those written there, for example u8(1) as
// premiumOnly=true, so both functions have to change together.
std::string imbuementText(uint32_t id, const std::string& name, const std::string& sources)
{
    return "{cost=4000000000,description=" + name + " text,duration=3600,group=skill,id=" + std::to_string(id) +
           ",imageId=7,name=" + name + ",premiumOnly=true,protectionCost=500,sources=" + sources + ",successRate=90}";
}

// Adds nothing to GameHandlerTest; it only gives these tests a suite name of their own.
class ServiceHandlersTest : public GameHandlerTest
{
};

TEST_F(ServiceHandlersTest, CoinBalance)
{
    g_game.setVeldaCoins(5, 6);
    // With the first byte 0 no values follow and no event is raised. The third event argument is 0
    // unless the message carries it: the new layout at 1240 adds two more numbers, of which 3 is
    // reported and 99 is read without being passed on.
    run({
        {"no update", {}, 1100, [](W& w) { w.opcode(223).u8(0); }, {}},
        {"update", {}, 1240, [](W& w) { w.opcode(223).u8(1).u32(100).u32(20); }, {"onCoinBalance|100|20|0"}},
        {"new layout below 1220", {89}, 1219, [](W& w) { w.opcode(223).u8(1).u32(100).u32(20); }, {"onCoinBalance|100|20|0"}},
        {"new layout at 1240", {89}, 1240, [](W& w) { w.opcode(223).u8(1).u32(101).u32(21).u32(3).u32(99); },
         {"onCoinBalance|101|21|3"}},
    });
    // The cases share one g_game, so the values of the last case remain.
    EXPECT_EQ(g_game.getVeldaCoins(), 101);
    EXPECT_EQ(g_game.getTransferableVeldaCoins(), 21);

    // A purchase reports a balance and leaves the counters alone.
    run({
        {"purchase", {}, 1219, [](W& w) { w.opcode(254).u8(0).string("done").u32(7).u32(8); },
         {"onStorePurchase|done", "onCoinBalance|7|8"}},
        {"purchase without balance", {}, 1220, [](W& w) { w.opcode(254).u8(0).string("done"); }, {"onStorePurchase|done"}},
        {"error", {}, 1100, [](W& w) { w.opcode(224).u8(3).string("no"); }, {"onStoreError|3|no"}},
    });
    // The purchase case sent 7 and 8, but the counter still holds the 101 of the last balance
    // message.
    EXPECT_EQ(g_game.getVeldaCoins(), 101);
}

TEST_F(ServiceHandlersTest, CoinsChangeOnlyAfterBothValues)
{
    g_game.setVeldaCoins(5, 6);
    W w;
    // The message ends after the first of two values. Storing 100 as soon as it was read would
    // leave the two counters out of step.
    w.opcode(223).u8(1).u32(100);
    EXPECT_EQ(parseFailure(w), "InputMessage eof reached");
    EXPECT_EQ(g_game.getVeldaCoins(), 5);
    EXPECT_TRUE(events().empty());
}

TEST_F(ServiceHandlersTest, StoreCategoriesKeepTheLastIcon)
{
    // Writes one category. The new layout has no description, and the state byte is present only
    // with feature 74; the events then show an empty description or state 0 for what was not sent.
    const auto category = [](W& w, bool newLayout, bool states) {
        w.string("Gold");
        if(!newLayout)
            w.string("coins");
        if(states)
            w.u8(2);
        w.u8(3).string("a.png").string("b.png").string("c.png").string("Top");
    };
    run({
        {"old layout", {}, 1100, [&](W& w) { w.opcode(251).u8(0).u16(1); category(w, false, false); },
         {"onStoreCategories|{{description=coins,icon=c.png,name=Gold,parent=Top,state=0}}"}},
        {"old layout with states", {74}, 1100, [&](W& w) { w.opcode(251).u8(0).u16(1); category(w, false, true); },
         {"onStoreCategories|{{description=coins,icon=c.png,name=Gold,parent=Top,state=2}}"}},
        {"new layout", {89, 74}, 1100,
         [&](W& w) {
             // Unlike the old layout, no extra byte stands before the number of categories.
             w.opcode(251).u16(2);
             category(w, true, true);
             // This category has no icons, so its icon must be empty and not the c.png left from
             // the one before it.
             w.string("Empty").u8(0).u8(0).string("");
         },
         {"onStoreCategories|{{description=,icon=c.png,name=Gold,parent=Top,state=2},"
          "{description=,icon=,name=Empty,parent=,state=0}}"}},
        {"none", {}, 1100, [](W& w) { w.opcode(251).u8(0).u16(0); }, {"onStoreCategories|{}"}},
    });
}

TEST_F(ServiceHandlersTest, StoreOffers)
{
    // The new layout's offer: two variants, the last one kept, and an outfit kind.
    const auto newOffer = [](W& w) {
        w.string("Horse").u8(2);
        // The byte 1 before "why" says that one reason string follows; the second variant has 0
        // there and goes on directly to its state. The event takes id 2, price 20 and state 1 from
        // the second variant.
        w.u32(1).u16(0).u32(10).u8(0).u8(1).u8(1).string("why").u8(0);
        w.u32(2).u16(0).u32(20).u8(0).u8(0).u8(1);
        // Kind 2 is followed by an outfit instead of an icon name, so the icon in the event comes
        // from the product at the end of the offer.
        w.u8(2);
        outfit(w, look(), true);
        w.string("").u32(0).u16(0).u8(0);
        w.u16(1).string("product").u8(0).string("product.png");
    };
    const std::string newOfferText = "{description=,icon=product.png,id=2,name=Horse,price=20,state=1}";
    const auto header = [](W& w, const std::string& category) {
        // The string "x" fills a list that must be read past although nothing of it reaches the
        // event. The last number is the count of offers.
        w.opcode(252).string(category).u32(0).u8(0).u8(1).string("x").u16(2).u8(0).u8(0).u16(1);
    };
    // "Home" carries the start page's entries after the offers.
    const auto homeTail = [](W& w) {
        // Six entries, whose type byte decides what follows: types 1 and 3 bring one byte, 2 and 5
        // a string, 4 a 32-bit number and 9 nothing. Two more bytes close each entry.
        w.u8(6);
        w.string("a").u8(1).u8(0).u8(0).u8(0);
        w.string("b").u8(2).string("s").u8(0).u8(0);
        w.string("c").u8(3).u8(0).u8(0).u8(0);
        w.string("d").u8(4).u32(0).u8(0).u8(0);
        w.string("e").u8(5).string("s").u8(0).u8(0);
        w.string("f").u8(9).u8(0).u8(0);
        w.u8(0);
    };
    // The tail depends on the exact category name: the last case uses "home" in lower case and
    // writes none.
    run({
        {"old layout", {}, 1100,
         [](W& w) {
             w.opcode(252).string("Mounts").u16(1);
             // Two icons are sent and y.png, the later one, is kept.
             w.u32(7).string("Boots").string("fast").u32(250).u8(0).u8(0).u8(2).string("x.png").string("y.png");
             w.u16(1).string("p").string("d").u8(1).string("s");
         },
         {"onStoreOffers|Mounts|{{description=fast,icon=y.png,id=7,name=Boots,price=250,state=0}}"}},
        {"old layout with states", {74}, 1100,
         [](W& w) {
             w.opcode(252).string("Mounts").u16(1);
             // State 2 is followed by two 32-bit sale times at this version; the case at 1096
             // sends the same state without them.
             w.u32(7).string("Boots").string("fast").u32(250).u8(2).u32(1).u32(2).u8(1).string("sold out").u8(1).string("x.png");
             // The icon k.png of the first product replaces the offer's x.png. The second product
             // is of the outfit kind and leaves k.png in place.
             w.u16(2).string("p").u8(0).string("k.png").string("q").u8(2);
             outfit(w, look(), true);
         },
         {"onStoreOffers|Mounts|{{description=fast,icon=k.png,id=7,name=Boots,price=250,state=2}}"}},
        {"sale times from 1097 only", {74}, 1096,
         [](W& w) {
             w.opcode(252).string("Mounts").u16(1);
             w.u32(7).string("Boots").string("fast").u32(250).u8(2).u8(0).u8(0).u16(0);
         },
         {"onStoreOffers|Mounts|{{description=fast,icon=,id=7,name=Boots,price=250,state=2}}"}},
        {"new layout Home", {89, 74}, 1100, [&](W& w) { header(w, "Home"); newOffer(w); homeTail(w); },
         {"onStoreOffers|Home|{" + newOfferText + "}"}},
        {"new layout other", {89, 74}, 1212,
         [&](W& w) {
             w.opcode(252).string("Other").u32(0).u8(0).u8(0).u16(0).u16(1);
             // With no variants there is no id or price to read, so both stay 0.
             w.string("Plain").u8(0).u8(0).string("icon.png").u8(0).string("").u32(0).u16(0).u8(0).u16(0);
         },
         {"onStoreOffers|Other|{{description=,icon=icon.png,id=0,name=Plain,price=0,state=0}}"}},
        {"new layout home", {89, 74}, 1100, [&](W& w) { header(w, "home"); newOffer(w); },
         {"onStoreOffers|home|{" + newOfferText + "}"}},
    });
}

TEST_F(ServiceHandlersTest, TransactionHistoryInLocalTime)
{
    const char* oldZone = std::getenv("TZ");
    // The value is copied because the pointer from getenv may no longer be valid once setenv has
    // changed the variable.
    const std::optional<std::string> savedZone = oldZone ? std::optional<std::string>(oldZone) : std::nullopt;
    // Purchase times are shown in local time. Under UTC the time 0 reads as Jan 01 1970 00:00:00
    // on any machine.
    setenv("TZ", "UTC", 1);
    tzset();
    // Month names follow the LC_TIME locale; "C" gives the English "Jan" and "Dec" expected below.
    std::setlocale(LC_TIME, "C");
    const std::string boots = "{description=Bought on: Jan 01 1970 00:00:00,icon=,id=0,name=Boots,price=250,state=0}";
    // The second event argument tells whether more pages follow. In the old layout page 1 of 3
    // gives true and page 3 of 3 false, while version 1096 sends a flag byte instead. The new
    // layout gives false for 0 and 0, and true for 0 and 1. The time 0xFFFFFFFF counts as -1, one
    // second before 1970.
    run({
        {"pages", {}, 1100, [](W& w) { w.opcode(253).u32(1).u32(3).u8(1).u32(0).u8(0).u32(250).string("Boots"); },
         {"onStoreTransactionHistory|1|true|{" + boots + "}"}},
        {"last page", {}, 1100, [](W& w) { w.opcode(253).u32(3).u32(3).u8(0); }, {"onStoreTransactionHistory|3|false|{}"}},
        {"flag", {}, 1096, [](W& w) { w.opcode(253).u16(2).u8(1).u8(0); }, {"onStoreTransactionHistory|2|true|{}"}},
        {"new layout", {89}, 1219, [](W& w) { w.opcode(253).u32(0).u32(0).u8(1).u32(0).u8(0).u32(250).u8(0).string("Boots"); },
         {"onStoreTransactionHistory|0|false|{" + boots + "}"}},
        {"new layout at 1220", {89}, 1220,
         [](W& w) { w.opcode(253).u32(0).u32(1).u8(1).u32(9).u32(0).u8(0).u32(250).u8(0).string("Boots").u8(0); },
         {"onStoreTransactionHistory|0|true|{" + boots + "}"}},
        {"before 1970", {}, 1100,
         [](W& w) { w.opcode(253).u32(0).u32(0).u8(1).u32(0xFFFFFFFF).u8(0).u32(1).string("Old"); },
         {"onStoreTransactionHistory|0|false|{{description=Bought on: Dec 31 1969 23:59:59,icon=,id=0,name=Old,price=1,state=0}}"}},
    });
    // A variable that was not set must be removed again: an empty TZ would mean UTC, not the
    // system's zone.
    if(savedZone)
        setenv("TZ", savedZone->c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST_F(ServiceHandlersTest, Prey)
{
    // Opcode 232 carries a slot, a state byte from 0 to 5 that selects the event and its fields,
    // and then the time. The last event argument is an extra byte of the new layout and 0 without
    // it. At 1252 the new layout sends the time in 32 bits, so 70000 fits. Values that a message
    // lacks are reported as -1, as in the price case, which sends only 1000.
    run({
        {"free rolls", {}, 1100, [](W& w) { w.opcode(230).u8(1).u16(300); }, {"onPreyFreeRolls|1|300"}},
        {"time left", {}, 1100, [](W& w) { w.opcode(231).u8(2).u16(60); }, {"onPreyTimeLeft|2|60"}},
        {"price", {}, 1100, [](W& w) { w.opcode(233).u32(1000); }, {"onPreyPrice|1000|-1|-1"}},
        {"price new layout", {89}, 1229, [](W& w) { w.opcode(233).u32(1000).u8(3).u8(4); }, {"onPreyPrice|1000|3|4"}},
        {"price at 1230", {89}, 1230, [](W& w) { w.opcode(233).u32(1000).u8(3).u8(4).u32(0).u32(0).u8(0).u8(0); },
         {"onPreyPrice|1000|3|4"}},
        {"locked", {}, 1100, [](W& w) { w.opcode(232).u8(1).u8(0).u8(5).u16(60); }, {"onPreyLocked|1|5|60|0"}},
        {"locked new layout at 1252", {89}, 1252, [](W& w) { w.opcode(232).u8(1).u8(0).u8(5).u32(70000).u8(7); },
         {"onPreyLocked|1|5|70000|7"}},
        {"inactive", {}, 1100, [](W& w) { w.opcode(232).u8(1).u8(1).u16(60); }, {"onPreyInactive|1|60|0"}},
        {"active", {}, 1100,
         [](W& w) {
             w.opcode(232).u8(2).u8(2).string("Rat");
             outfit(w, look(), true);
             // The four values 1 to 4 alternate between one and two bytes, so a wrong width would
             // spoil them and the time 60 after them.
             w.u8(1).u16(2).u8(3).u16(4).u16(60);
         },
         {"onPreyActive|2|Rat|" + LookText + "|1|2|3|4|60|0"}},
        {"selection", {}, 1100,
         [](W& w) {
             // Names and outfits alternate in the message, but the event receives them as two
             // lists in the same order.
             w.opcode(232).u8(0).u8(3).u8(2).string("Rat");
             outfit(w, look(), true);
             w.string("Bat");
             outfit(w, look(), true);
             w.u16(60);
         },
         {"onPreySelection|0|4|-1|-1|{Rat,Bat}|{" + LookText + "," + LookText + "}|60|0"}},
        {"selection without candidates", {89}, 1100, [](W& w) { w.opcode(232).u8(0).u8(3).u8(0).u16(60).u8(1); },
         {"onPreySelection|0|4|-1|-1|{}|{}|60|1"}},
        {"selection with values", {}, 1100, [](W& w) { w.opcode(232).u8(0).u8(4).u8(9).u16(10).u8(11).u8(0).u16(60); },
         {"onPreySelection|0|9|10|11|{}|{}|60|0"}},
        {"list", {}, 1100, [](W& w) { w.opcode(232).u8(0).u8(5).u16(2).u16(5).u16(6).u16(60); },
         {"onPreyChangeFromAll|0|{5,6}|60|0"}},
    });
}

TEST_F(ServiceHandlersTest, UnknownPreyStateLogsAndReadsNothingMore)
{
    W w;
    // State 9 has no known fields, so the next byte must be taken as a new opcode. The intensity
    // 62 shows that nothing was skipped or consumed.
    w.opcode(232).u8(0).u8(9).opcode(WorldLight).u8(62).u8(0);
    LogCapture log;
    parseClean(w);
    g_dispatcher.poll();
    EXPECT_EQ(log.count("Unknown prey data state: 9"), 1);
    EXPECT_EQ(g_map.getLight().intensity, 62);
    EXPECT_TRUE(events().empty());
}

TEST_F(ServiceHandlersTest, ImbuementWindow)
{
    // A source with count 0 keeps that count in its item, here 103x0.
    const std::string sources = "{{description=from a rat,item=Item(102x5)},{description=from a bat,item=Item(103x0)}}";
    run({
        {"slot 1 of 3 empty", {}, 1100,
         [](W& w) {
             // Three slot entries follow, each opened by a byte. Only the value 1 brings an
             // imbuement and two numbers; another value, such as the 2 in the next case, marks an
             // empty slot with nothing after it.
             w.opcode(235).u16(3031).u8(3);
             w.u8(1);
             imbuement(w, 3000000000u, "Vampirism", {{102, "from a rat", 5}, {103, "from a bat", 0}});
             w.u32(100).u32(200);
             // Slot 1 is empty and gets no entry. Slots are keyed by their position from 0, so the
             // following one still appears under [2] rather than moving up.
             w.u8(0);
             w.u8(1);
             imbuement(w, 2, "Void", {});
             w.u32(300).u32(400);
             w.u16(1);
             imbuement(w, 3, "Strike", {});
             // The count of needed items takes 32 bits, while the count of offered imbuements
             // above takes 16.
             w.u32(1).u16(102).u16(5);
         },
         {"onImbuementWindow|3031|3|{[0]={" + imbuementText(3000000000u, "Vampirism", sources) + ",100,200},[2]={" +
          imbuementText(2, "Void", "{}") + ",300,400}}|{" + imbuementText(3, "Strike", "{}") + "}|{Item(102x5)}"}},
        {"flag other than 1", {}, 1100, [](W& w) { w.opcode(235).u16(1).u8(2).u8(2).u8(0).u16(0).u32(0); },
         {"onImbuementWindow|1|2|{}|{}|{}"}},
        {"close", {}, 1100, [](W& w) { w.opcode(236); }, {"onCloseImbuementWindow"}},
    });
}

// A needed-items count far above what the message holds ends at the message's end.
TEST_F(ServiceHandlersTest, ImbuementCountBeyondTheMessage)
{
    W w;
    // One needed item, 102 with count 1, can be read; the second runs past the end. The event is
    // raised only for a fully read window, so none arrives.
    w.opcode(235).u16(1).u8(0).u16(0).u32(0xFFFFFFFF).u16(102).u16(1);
    EXPECT_EQ(parseFailure(w), "InputMessage eof reached");
    EXPECT_TRUE(events().empty());
}

TEST_F(ServiceHandlersTest, OutfitWindow)
{
    OutfitRecord current = look();
    // The mount shows up in the event only in the two cases that list feature 49; the first two
    // expect the outfit without it.
    current.mount = 368;
    run({
        {"range", {}, 1100,
         [&](W& w) {
             w.opcode(200);
             outfit(w, current);
             // The two bytes are the first and last id, both included, so 128 to 130 gives three
             // outfits without names.
             w.u8(128).u8(130);
         },
         {"onOpenOutfitWindow|" + LookText + "|{{128,,0},{129,,0},{130,,0}}|{}|{}|{}|{}|{}|{}"}},
        {"wide empty range", {42}, 1100,
         [&](W& w) {
             w.opcode(200);
             outfit(w, current);
             // The last id lies below the first, which must give an empty list and not a run
             // through the 16-bit range. Feature 42 widens both ids to 16 bits, as 300 needs.
             w.u16(300).u16(299);
         },
         {"onOpenOutfitWindow|" + LookText + "|{}|{}|{}|{}|{}|{}|{}"}},
        {"lists", {49, 12, 104, 106, 113}, 1100,
         [&](W& w) {
             w.opcode(200);
             outfit(w, current);
             w.u8(1).u16(130).string("Knight").u8(3);
             w.u8(1).u16(368).string("Horse");
             // The five lists from here on hold ids 1 to 5 in message order, so lists read or
             // passed on in the wrong order would show.
             w.u8(1).u16(1).string("Wing").u8(1).u16(2).string("Aura");
             w.u8(1).u16(3).string("Glow");
             w.u8(1).u16(4).string("Red").u8(1).u16(5).string("Blue");
         },
         {"onOpenOutfitWindow|{aura=0,auxType=0,body=2,feet=4,head=1,healthBar=0,legs=3,manaBar=0,mount=368,shader=,"
          "type=3,wings=0}|{{130,Knight,3}}|{{368,Horse}}|{{1,Wing}}|{{2,Aura}}|{{3,Glow}}|{{4,Red}}|{{5,Blue}}"}},
        {"new layout", {49, 12, 89}, 1100,
         [&](W& w) {
             w.opcode(200);
             outfit(w, current);
             // Counts take 16 bits in this layout. Knight's byte 1 is followed by a 32-bit number
             // and Mage's 0 is not; neither value reaches the event.
             w.u16(2).u16(130).string("Knight").u8(3).u8(1).u32(9).u16(131).string("Mage").u8(0).u8(0);
             w.u16(1).u16(368).string("Horse").u8(2).u32(9);
             w.u8(0).u8(0);
         },
         {"onOpenOutfitWindow|{auxType=0,body=2,feet=4,head=1,legs=3,mount=368,type=3}|{{130,Knight,3},{131,Mage,0}}|"
          "{{368,Horse}}|{}|{}|{}|{}|{}"}},
    });
}

TEST_F(ServiceHandlersTest, QuestsItemInfoDialogsAndBalances)
{
    const auto dialog = [](W& w) {
        w.opcode(250).u32(7).string("Title").string("Text");
        w.u8(2).string("Ok").u8(1).string("Cancel").u8(2);
        w.u8(1).string("Choice").u8(3);
        // The first two bytes change places with the version: 970 reports them as 1 and 2, 971 as
        // 2 and 1. The last byte is the priority.
        w.u8(1).u8(2).u8(1);
    };
    // Several cases send values too large for a narrower read: 500 needs the 16-bit count of
    // feature 108, and the balance 1099511627776, or 2 to the power 40, needs all 64 bits. Without
    // mission ids in the message, the third field of a mission is 0.
    run({
        {"quest log", {}, 1100, [](W& w) { w.opcode(240).u16(2).u16(1).string("A").u8(1).u16(2).string("B").u8(0); },
         {"onQuestLog|{{1,A,true},{2,B,false}}"}},
        {"quest line", {}, 1100, [](W& w) { w.opcode(241).u16(5).u8(1).string("M").string("D"); }, {"onQuestLine|5|{{M,D,0}}"}},
        {"quest line mission ids", {125}, 1100, [](W& w) { w.opcode(241).u16(5).u8(1).u16(9).string("M").string("D"); },
         {"onQuestLine|5|{{M,D,9}}"}},
        {"quest line new layout", {89}, 1100, [](W& w) { w.opcode(241).u16(5).u8(1).u16(8).string("M").string("D"); },
         {"onQuestLine|5|{{M,D,8}}"}},
        {"item info", {}, 1100, [](W& w) { w.opcode(244).u8(1).u16(102).u8(5).string("coins"); },
         {"onItemInfo|{{Item(102x5),coins}}"}},
        {"item info wide counts", {108}, 1100, [](W& w) { w.opcode(244).u8(1).u16(102).u16(500).string("coins"); },
         {"onItemInfo|{{Item(102x500),coins}}"}},
        {"dialog at 970", {}, 970, dialog, {"onModalDialog|7|Title|Text|{{1,Ok},{2,Cancel}}|1|2|{{3,Choice}}|true"}},
        {"dialog at 971", {}, 971, dialog, {"onModalDialog|7|Title|Text|{{1,Ok},{2,Cancel}}|2|1|{{3,Choice}}|true"}},
        {"resource balance", {}, 1100, [](W& w) { w.opcode(238).u8(1).u64(uint64_t(1) << 40); },
         {"onResourceBalance|1|1099511627776"}},
        {"kill tracker", {}, 1100,
         [this](W& w) {
             // The last byte is the number of items that follow; it is also passed to the event,
             // before the list. This event goes to the player object, not to g_game.
             w.opcode(209).string("Rat").u16(5).u8(1).u8(2).u8(3).u8(4).u8(5).u8(1);
             item(w, itemRecord("coins", 3), true);
             w.string("loot");
         },
         {"player.onUpdateKillTracker|Rat|5|1|2|3|4|5|1|{{Item(102x3),loot}}"}},
    });
}

TEST_F(ServiceHandlersTest, ModalDialogPriorityIsOnlyOne)
{
    // The last byte is 2, which must still give false; a test for any nonzero value would fail
    // here.
    run({{"priority 2", {}, 1100, [](W& w) { w.opcode(250).u32(1).string("").string("").u8(0).u8(0).u8(0).u8(0).u8(2); },
          {"onModalDialog|1|||{}|0|0|{}|false"}}});
}

TEST_F(ServiceHandlersTest, KillTrackerWithoutLocalPlayerReadsThrough)
{
    // Without a local player the event has no target, yet the whole message must still be read, or
    // its remaining bytes would be taken as opcodes.
    ProtocolGameAccess::localPlayer(*protocol) = nullptr;
    W w;
    w.opcode(209).string("Rat").u16(5).u8(1).u8(2).u8(3).u8(4).u8(5).u8(1);
    item(w, itemRecord("stone"), true);
    w.string("loot").opcode(WorldLight).u8(63).u8(0);
    LogCapture log;
    parseClean(w);
    g_dispatcher.poll();
    // The log must name both the reason and the handler, once each.
    EXPECT_EQ(log.count("no local player"), 1);
    EXPECT_EQ(log.count("ProtocolGame::parseKillTracker"), 1);
    EXPECT_EQ(g_map.getLight().intensity, 63);
    EXPECT_TRUE(events().empty());
}

TEST_F(ServiceHandlersTest, CyclopediaDetailsReadNothing)
{
    W w;
    // The light opcode follows directly: the handler logs its notice and consumes no bytes of its
    // own.
    w.opcode(217).opcode(WorldLight).u8(64).u8(0);
    LogCapture log;
    parseClean(w);
    g_dispatcher.poll();
    EXPECT_EQ(log.count("parseCyclopediaNewDetails should be implemented in lua"), 1);
    EXPECT_EQ(g_map.getLight().intensity, 64);
}

// The records as a script finds them.
TEST_F(ServiceHandlersTest, RecordShapesSeenFromAScript)
{
    // Replaces g_game with a table whose handlers check their arguments in Lua and append
    // "name=result" to shapes. Lua's # does not count key 0, so the slot table has length 0
    // although active[0] exists; the nested next calls show that it holds no second key.
    runLuaChunk(R"(
        shapes = {}
        local function check(name, ok) shapes[#shapes + 1] = name .. '=' .. tostring(ok) end
        g_game = {
            onStoreCategories = function(list)
                check('empty categories', type(list) == 'table' and next(list) == nil)
            end,
            onStoreTransactionHistory = function(page, more, entries)
                local e = entries[1]
                check('history entry', e.id == 0 and e.state == 0 and e.icon == '' and e.name == 'Boots' and e.price == 250)
            end,
            onImbuementWindow = function(itemId, slotCount, active, offered, needed)
                check('slot 0 only', #active == 0 and active[0] ~= nil and next(active, next(active)) == nil)
                local slot = active[0]
                check('slot values', slot[2] == 100 and slot[3] == 200 and slot[1].id == 3000000000)
                local source = slot[1].sources[1]
                check('source', #slot[1].sources == 1 and source.item:getClassName() == 'Item' and source.description == 'from a rat')
                check('offered', #offered == 0 and #needed == 0)
            end,
            onPreySelection = function(slot, a, b, c, names, outfits, time, extra)
                check('no candidates', type(names) == 'table' and #names == 0 and type(outfits) == 'table' and #outfits == 0)
            end,
        }
    )");
    // All four messages go into one buffer and are parsed in one pass, so the results in shapes
    // follow the order written here.
    W w;
    w.opcode(251).u8(0).u16(0);
    w.opcode(253).u32(1).u32(1).u8(1).u32(0).u8(0).u32(250).string("Boots");
    w.opcode(235).u16(3031).u8(1).u8(1);
    imbuement(w, 3000000000u, "Vampirism", {{102, "from a rat", 5}});
    w.u32(100).u32(200).u16(0).u32(0);
    w.opcode(232).u8(0).u8(3).u8(0).u16(60);
    parseClean(w);
    // An event that never arrived would leave its names out of this text, so a missing call fails
    // the test just as a false check does.
    EXPECT_EQ(runLuaChunk("return table.concat(shapes, ' ')"),
              "empty categories=true history entry=true slot 0 only=true slot values=true source=true offered=true "
              "no candidates=true");
    // shapes is a Lua global and would otherwise outlive the test.
    runLuaChunk("shapes = nil");
}

} // namespace
