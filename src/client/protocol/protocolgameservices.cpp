/*
 * Decodes the messages behind the store, prey, imbuement, outfit, quest and dialog windows and
 * passes the results to scripts through raiseGameEvent, or to m_responses for the coin amounts,
 * quests and modal dialogs. NewLayout, StoreStates and the protocol version decide which fields
 * are present, and values without a use are read and dropped so that later fields stay in place.
 * Nested records go through small shared readers that leave the message right behind what they
 * took. Handlers for fields that may be missing pass defaults, so the scripts get the same
 * arguments in either layout.
 */
#include "protocolgame.h"
#include "protocolgamechecks.h"
#include "protocolversion.h"
#include <client/things/storerecords.h>

#include <client/things/scriptevents.h>
#include <client/things/imbuementdata.h>
#include <client/things/featureset.h>

#include <framework/core/logger.h>
#include <framework/stdext/format.h>

#include <ctime>
#include <string>
#include <tuple>
#include <vector>

// The service windows: store, prey, imbuements, outfits, quests, item
// information and dialogs. Each handler reads its whole message, then raises
// its event; no list is sized from a count on the wire before it is read.

namespace {

using IdNames = std::vector<std::tuple<int, std::string>>;
using ItemTexts = std::vector<std::tuple<ItemPtr, std::string>>;

// The values are the state byte as it comes from the server, so they must not be renumbered. Each
// state has its own layout in parsePreyData.
enum PreyState : uint8_t { PreyLocked = 0, PreyInactive = 1, PreyActive = 2, PreySelection = 3, PreySelectionChangeMonster = 4,
                           PreyListSelection = 5 };
// The three numbers a selection without them reports.
constexpr int DefaultSelectionValues[] = {4, -1, -1};

// A u32 from protocol 1252, a u16 below.
uint32_t readPreyTime(const InputMessagePtr& msg) { return sessionProtocolVersion() >= 1252 ? msg->getU32() : msg->getU16(); }
// 0 stands for the byte that is missing without NewLayout.
uint8_t readPreyExtra(const InputMessagePtr& msg) { return g_features.has(feature::NewLayout) ? msg->getU8() : 0; }

// Also serves to skip strings: parseStoreOffers calls it and ignores the result.
std::vector<std::string> readStrings(const InputMessagePtr& msg, size_t count)
{
    std::vector<std::string> strings;
    for(size_t i = 0; i < count; ++i)
        strings.push_back(msg->getString());
    return strings;
}

// (u16 id, string name) entries after a count of the given width.
IdNames readIdNames(const InputMessagePtr& msg, uint32_t count)
{
    IdNames list;
    for(uint32_t i = 0; i < count; ++i) {
        // The id is read in a statement of its own. C++ does not fix the order in which arguments
        // are evaluated, so two reads inside one call could swap the id and the name.
        const uint16_t id = msg->getU16();
        list.emplace_back(id, msg->getString());
    }
    return list;
}

// A flag byte, and a u32 behind it when it is not 0 (the new layout's list entries).
void skipFlaggedU32(const InputMessagePtr& msg)
{
    if(msg->getU8() != 0)
        msg->getU32();
}

// Store time stamps: seconds since 1970 as a signed 32-bit value, in local time.
std::string purchaseDate(uint32_t wireTime)
{
    // The cast to int32_t comes before the widening, so 0xFFFFFFFF becomes -1, one second before
    // 1970, instead of a date in 2106.
    const std::time_t time = static_cast<int32_t>(wireTime);
    std::tm local{};
    char text[64] = {};
    // localtime_r writes into the local tm instead of a shared buffer. If it fails, or strftime
    // reports 0 characters, the date is an empty string.
    if(!localtime_r(&time, &local) || std::strftime(text, sizeof(text), "%b %d %Y %H:%M:%S", &local) == 0)
        return std::string();
    return text;
}

} // namespace

// Ties the server opcodes of the service windows to their handlers. None of them is bound to a
// feature here; the handlers look at the flags while they read.
void ProtocolGame::addServiceOpcodes(OpcodeTable& table)
{
    table.handle(200, &ProtocolGame::parseOpenOutfitWindow);
    table.handle(209, &ProtocolGame::parseKillTracker);
    table.handle(217, &ProtocolGame::parseCyclopediaNewDetails);
    table.handle(223, &ProtocolGame::parseCoinBalance);
    table.handle(224, &ProtocolGame::parseStoreError);
    table.handle(230, &ProtocolGame::parsePreyFreeRolls);
    table.handle(231, &ProtocolGame::parsePreyTimeLeft);
    table.handle(232, &ProtocolGame::parsePreyData);
    table.handle(233, &ProtocolGame::parsePreyPrices);
    table.handle(235, &ProtocolGame::parseImbuementWindow);
    table.handle(236, &ProtocolGame::parseCloseImbuementWindow);
    table.handle(238, &ProtocolGame::parseResourceBalance);
    table.handle(240, &ProtocolGame::parseQuestLog);
    table.handle(241, &ProtocolGame::parseQuestLine);
    table.handle(244, &ProtocolGame::parseItemInfo);
    table.handle(250, &ProtocolGame::parseModalDialog);
    table.handle(251, &ProtocolGame::parseStoreCategories);
    table.handle(252, &ProtocolGame::parseStoreOffers);
    table.handle(253, &ProtocolGame::parseStoreTransactionHistory);
    table.handle(254, &ProtocolGame::parseStorePurchase);
}

// ---------------------------------------------------------------- store

void ProtocolGame::parseStoreCategories(const InputMessagePtr& msg)
{
    // The older layout starts with one more byte than NewLayout, and the count follows it.
    if(!g_features.has(feature::NewLayout))
        msg->getU8();
    const uint16_t count = msg->getU16();
    std::vector<StoreCategory> categories;
    for(uint16_t i = 0; i < count; ++i) {
        StoreCategory category;
        category.name = msg->getString();
        if(!g_features.has(feature::NewLayout))
            category.description = msg->getString();
        if(g_features.has(feature::StoreStates))
            category.state = msg->getU8();
        const uint8_t icons = msg->getU8();
        // All icon names have to be read, but each one replaces the one before. Of three icons the
        // third is kept, and with a count of 0 the field is left as it was created.
        for(uint8_t n = 0; n < icons; ++n)
            category.icon = msg->getString();
        category.parent = msg->getString();
        categories.push_back(std::move(category));
    }
    raiseGameEvent("onStoreCategories", categories);
}

// Reads a kind byte and the data that belongs to it: a name for 0, a u16 for 1 and 3, an outfit
// for 2 and nothing for other values. Only kind 0 changes icon; the other data is dropped, so the
// caller's icon survives.
void ProtocolGame::readStoreOfferKind(const InputMessagePtr& msg, std::string& icon)
{
    switch(msg->getU8()) {
    case 0:
        icon = msg->getString();
        break;
    case 1:
    case 3:
        msg->getU16();
        break;
    case 2:
        readOutfit(msg, true);
        break;
    default:
        break;
    }
}

// Reads one store category with its offers. The two layouts differ in the header, in the order
// within an offer and in the way icons are sent, but the product list closes an offer in both. One
// StoreOffer is filled per offer, whatever it contains.
void ProtocolGame::parseStoreOffers(const InputMessagePtr& msg)
{
    const bool newLayout = g_features.has(feature::NewLayout);
    // A state of 2 carries a sale's two times.
    const auto skipSaleTimes = [&msg](int state) {
        // The two times are present only if all three conditions hold. Both layouts call this
        // right after the state, the place where the times stand on the wire.
        if(state == 2 && g_features.has(feature::StoreStates) && sessionProtocolVersion() >= 1097) {
            msg->getU32();
            msg->getU32();
        }
    };
    const std::string categoryName = msg->getString();
    // The new layout puts filter data between the name and the offers. It is walked through
    // without being kept: fixed fields, a list of strings, then a counted run of single bytes.
    if(newLayout) {
        msg->getU32();
        msg->getU8();
        readStrings(msg, msg->getU8());
        const uint16_t bytes = msg->getU16();
        for(uint16_t i = 0; i < bytes; ++i)
            msg->getU8();
    }
    const uint16_t count = msg->getU16();
    std::vector<StoreOffer> offers;
    for(uint16_t i = 0; i < count; ++i) {
        StoreOffer offer;
        if(newLayout) {
            offer.name = msg->getString();
            const uint8_t variants = msg->getU8();
            // An offer can come in several variants, but each overwrites id, price and state. With
            // prices of 10 and then 100 the offer reports 100. All variants must still be read to
            // reach the next field.
            for(uint8_t v = 0; v < variants; ++v) {
                offer.id = static_cast<int>(msg->getU32());
                msg->getU16();
                offer.price = static_cast<int>(msg->getU32());
                msg->getU8();
                // The flag tells whether a counted list of strings follows. At 0 not even the
                // count is on the wire.
                if(msg->getU8() != 0)
                    readStrings(msg, msg->getU8());
                offer.state = msg->getU8();
                skipSaleTimes(offer.state);
            }
            readStoreOfferKind(msg, offer.icon);
            // One byte that exists from 1212 on; the fixed fields after it are there in all
            // versions of this layout.
            if(sessionProtocolVersion() >= 1212)
                msg->getU8();
            msg->getString();
            msg->getU32();
            msg->getU16();
            msg->getU8();
        } else {
            offer.id = static_cast<int>(msg->getU32());
            offer.name = msg->getString();
            offer.description = msg->getString();
            offer.price = static_cast<int>(msg->getU32());
            offer.state = msg->getU8();
            skipSaleTimes(offer.state);
            const uint8_t disabled = msg->getU8();
            // The text after the disabled byte is sent only with StoreStates and a value of
            // exactly 1.
            if(g_features.has(feature::StoreStates) && disabled == 1)
                msg->getString();
            const uint8_t icons = msg->getU8();
            for(uint8_t n = 0; n < icons; ++n)
                offer.icon = msg->getString();
        }
        const uint16_t products = msg->getU16();
        for(uint16_t p = 0; p < products; ++p) {
            msg->getString();
            // With StoreStates a product is a name and a kind record, and a product of kind 0
            // replaces the icon the offer had so far. Without it a product is two strings and a
            // list of strings, and the icon stays.
            if(g_features.has(feature::StoreStates))
                readStoreOfferKind(msg, offer.icon);
            else {
                msg->getString();
                readStrings(msg, msg->getU8());
            }
        }
        offers.push_back(std::move(offer));
    }
    // Only the page named "Home" has this closing block. The name is the one read at the start of
    // the message, so the comparison decides whether more bytes are expected.
    if(newLayout && categoryName == "Home") {
        const uint8_t entries = msg->getU8();
        for(uint8_t i = 0; i < entries; ++i) {
            msg->getString();
            // The type byte gives the size of the target data: one byte for 1 and 3, a string for
            // 2 and 5, four bytes for 4, nothing otherwise. Two more bytes close each entry
            // whatever its type.
            switch(msg->getU8()) {
            case 1:
            case 3:
                msg->getU8();
                break;
            case 2:
            case 5:
                msg->getString();
                break;
            case 4:
                msg->getU32();
                break;
            default:
                break;
            }
            msg->getU8();
            msg->getU8();
        }
        msg->getU8();
    }
    raiseGameEvent("onStoreOffers", categoryName, offers);
}

void ProtocolGame::parseStoreTransactionHistory(const InputMessagePtr& msg)
{
    // From 1220 on with NewLayout an entry has an extra u32 in front and an extra byte behind its
    // description.
    const bool extended = g_features.has(feature::NewLayout) && sessionProtocolVersion() >= 1220;
    uint32_t currentPage = 0;
    bool hasNextPage = false;
    // Newer versions send the page and the page count, so whether more follows is worked out: page
    // 2 of 3 has a next page, 3 of 3 has none. Up to 1096 the server sends that answer itself as a
    // byte, where only 1 means yes.
    if(sessionProtocolVersion() > 1096) {
        currentPage = msg->getU32();
        const uint32_t pageCount = msg->getU32();
        hasNextPage = pageCount > currentPage;
    } else {
        currentPage = msg->getU16();
        hasNextPage = msg->getU8() == 1;
    }
    const uint8_t count = msg->getU8();
    std::vector<StoreOffer> entries;
    for(uint8_t i = 0; i < count; ++i) {
        if(extended)
            msg->getU32();
        const uint32_t time = msg->getU32();
        msg->getU8();
        const uint32_t amount = msg->getU32();
        if(g_features.has(feature::NewLayout))
            msg->getU8();
        const std::string description = msg->getString();
        if(extended)
            msg->getU8();
        // An entry borrows the StoreOffer type so that scripts can show history and offers alike.
        // The description read from the wire becomes the name, and the purchase date takes the
        // place of the description.
        StoreOffer entry;
        entry.name = description;
        entry.description = "Bought on: " + purchaseDate(time);
        entry.price = static_cast<int>(amount);
        entries.push_back(std::move(entry));
    }
    raiseGameEvent("onStoreTransactionHistory", int(currentPage), hasNextPage, entries);
}

void ProtocolGame::parseStorePurchase(const InputMessagePtr& msg)
{
    msg->getU8();
    const std::string message = msg->getString();
    // From 1220 on the message ends after the text. The amounts then stay at 0 and no balance
    // event is raised for them.
    const bool withCoins = sessionProtocolVersion() < 1220;
    const uint32_t coins = withCoins ? msg->getU32() : 0;
    const uint32_t transferableCoins = withCoins ? msg->getU32() : 0;
    // The purchase is announced before the new balance. That second event carries two amounts
    // here, while parseCoinBalance raises it with three.
    raiseGameEvent("onStorePurchase", message);
    // The counters stay: only the balance message sets them.
    if(withCoins)
        raiseGameEvent("onCoinBalance", coins, transferableCoins);
}

void ProtocolGame::parseCoinBalance(const InputMessagePtr& msg)
{
    // Any first byte other than 1 means that no amounts are taken, and neither the stored coins
    // nor the scripts are touched.
    if(msg->getU8() != 1)
        return;
    const uint32_t coins = msg->getU32();
    const uint32_t transferableCoins = msg->getU32();
    // Stored ahead of the event, so a script that handles onCoinBalance already finds the new
    // amounts.
    m_responses->setVeldaCoins(static_cast<int>(coins), static_cast<int>(transferableCoins));
    // The third amount exists from 1220 on with NewLayout and is 0 otherwise. From 1240 on a
    // fourth follows, which is read and dropped.
    const uint32_t thirdAmount = g_features.has(feature::NewLayout) && sessionProtocolVersion() >= 1220 ? msg->getU32() : 0;
    if(g_features.has(feature::NewLayout) && sessionProtocolVersion() >= 1240)
        msg->getU32();
    raiseGameEvent("onCoinBalance", coins, transferableCoins, thirdAmount);
}

void ProtocolGame::parseStoreError(const InputMessagePtr& msg)
{
    const uint8_t errorType = msg->getU8();
    const std::string message = msg->getString();
    raiseGameEvent("onStoreError", int(errorType), message);
}

// ---------------------------------------------------------------- prey

void ProtocolGame::parsePreyFreeRolls(const InputMessagePtr& msg)
{
    const uint8_t slot = msg->getU8();
    // Two bytes on all versions; the wider time of readPreyTime applies to the prey data message
    // only.
    const uint16_t time = msg->getU16();
    raiseGameEvent("onPreyFreeRolls", int(slot), int(time));
}

void ProtocolGame::parsePreyTimeLeft(const InputMessagePtr& msg)
{
    const uint8_t slot = msg->getU8();
    const uint16_t time = msg->getU16();
    raiseGameEvent("onPreyTimeLeft", int(slot), int(time));
}

void ProtocolGame::parsePreyPrices(const InputMessagePtr& msg)
{
    const uint32_t price = msg->getU32();
    // -1 tells the scripts that the server did not send the value, as a byte from the wire is
    // never negative.
    int firstValue = -1;
    int secondValue = -1;
    if(g_features.has(feature::NewLayout)) {
        firstValue = msg->getU8();
        secondValue = msg->getU8();
        // From 1230 on ten more bytes follow, two u32 and two u8 values, which are dropped.
        if(sessionProtocolVersion() >= 1230) {
            msg->getU32();
            msg->getU32();
            msg->getU8();
            msg->getU8();
        }
    }
    raiseGameEvent("onPreyPrice", price, firstValue, secondValue);
}

// The state byte selects both the layout of the rest and the event to raise. All known states end
// with the same pair, a time and an extra byte, read by readPreyTime and readPreyExtra so that the
// version rules stay in one place.
void ProtocolGame::parsePreyData(const InputMessagePtr& msg)
{
    const int slot = msg->getU8();
    const uint8_t state = msg->getU8();
    switch(state) {
    case PreyLocked: {
        const int value = msg->getU8();
        const uint32_t time = readPreyTime(msg);
        const int extra = readPreyExtra(msg);
        raiseGameEvent("onPreyLocked", slot, value, time, extra);
        break;
    }
    case PreyInactive: {
        const uint32_t time = readPreyTime(msg);
        const int extra = readPreyExtra(msg);
        raiseGameEvent("onPreyInactive", slot, time, extra);
        break;
    }
    case PreyActive: {
        // The name and outfit come before the numbers, and the event takes the values in wire
        // order.
        const std::string name = msg->getString();
        const Outfit outfit = readOutfit(msg, true);
        const int a = msg->getU8();
        const int b = msg->getU16();
        const int c = msg->getU8();
        const int d = msg->getU16();
        const uint32_t time = readPreyTime(msg);
        const int extra = readPreyExtra(msg);
        raiseGameEvent("onPreyActive", slot, name, outfit, a, b, c, d, time, extra);
        break;
    }
    case PreySelection:
    case PreySelectionChangeMonster: {
        // The two selection states share an event and differ in three numbers. State 3 does not
        // send them and reports 4, -1 and -1; state 4 reads them over these defaults.
        int values[3] = {DefaultSelectionValues[0], DefaultSelectionValues[1], DefaultSelectionValues[2]};
        if(state == PreySelectionChangeMonster) {
            values[0] = msg->getU8();
            values[1] = msg->getU16();
            values[2] = msg->getU8();
        }
        const uint8_t count = msg->getU8();
        std::vector<std::string> names;
        std::vector<Outfit> outfits;
        // Names and outfits are parallel lists: the entry at an index in one belongs to the same
        // index in the other, so both must grow in the same pass.
        for(uint8_t i = 0; i < count; ++i) {
            names.push_back(msg->getString());
            outfits.push_back(readOutfit(msg, true));
        }
        const uint32_t time = readPreyTime(msg);
        const int extra = readPreyExtra(msg);
        raiseGameEvent("onPreySelection", slot, values[0], values[1], values[2], names, outfits, time, extra);
        break;
    }
    case PreyListSelection: {
        // This list has a u16 count and u16 ids, where the selection states above use a one-byte
        // count.
        const uint16_t count = msg->getU16();
        std::vector<int> raceIds;
        for(uint16_t i = 0; i < count; ++i)
            raceIds.push_back(msg->getU16());
        const uint32_t time = readPreyTime(msg);
        const int extra = readPreyExtra(msg);
        raiseGameEvent("onPreyChangeFromAll", slot, raceIds, time, extra);
        break;
    }
    default:
        // The length of an unknown state is not known, so what follows the state byte is left
        // unread and no event is raised.
        g_logger.error(stdext::format("Unknown prey data state: %i", int(state)));
        break;
    }
}

// ---------------------------------------------------------------- imbuements

namespace {

// Reads one full imbuement record. The window message uses it both for the imbuements already in a
// slot and for those on offer, so a change to the layout here affects both lists.
ImbuementData readImbuementData(const InputMessagePtr& msg)
{
    ImbuementData data;
    data.id = msg->getU32();
    data.name = msg->getString();
    data.description = msg->getString();
    data.group = msg->getString();
    data.imageId = msg->getU16();
    data.duration = msg->getU32();
    data.premiumOnly = msg->getU8() != 0;
    const uint8_t sources = msg->getU8();
    for(uint8_t i = 0; i < sources; ++i) {
        const uint16_t itemId = msg->getU16();
        // The text stands between the item id and its count on the wire, so it has to be held
        // until the item can be created from both.
        std::string description = msg->getString();
        const uint16_t count = msg->getU16();
        data.sources.emplace_back(Item::create(itemId, count), std::move(description));
    }
    data.cost = msg->getU32();
    data.successRate = msg->getU8();
    data.protectionCost = msg->getU32();
    return data;
}

} // namespace

// Reads the item's slots, then the imbuements on offer, then the items they need. The scripts get
// the number of slots as well as the filled ones, so they can tell which are empty.
void ProtocolGame::parseImbuementWindow(const InputMessagePtr& msg)
{
    const uint16_t itemId = msg->getU16();
    const uint8_t slotCount = msg->getU8();
    ActiveImbuements activeSlots;
    for(int slot = 0; slot < slotCount; ++slot) {
        // A slot whose flag is not 1 is empty and has no further bytes. Filled slots keep their
        // own index as key: the flags 1, 0, 1 give entries for 0 and 2 with a slot count of 3.
        if(msg->getU8() != 1)
            continue;
        ActiveImbuement active;
        // The two u32 values belong to the filled slot and come after the imbuement record; the
        // offered list has no such pair.
        active.imbuement = readImbuementData(msg);
        active.first = msg->getU32();
        active.second = msg->getU32();
        activeSlots.emplace(slot, std::move(active));
    }
    const uint16_t offered = msg->getU16();
    std::vector<ImbuementData> imbuements;
    for(uint16_t i = 0; i < offered; ++i)
        imbuements.push_back(readImbuementData(msg));
    const uint32_t needed = msg->getU32();
    std::vector<ItemPtr> neededItems;
    // The count is the server's word only: reading past the end stops it.
    for(uint32_t i = 0; i < needed; ++i) {
        const uint16_t id = msg->getU16();
        const uint16_t count = msg->getU16();
        neededItems.push_back(Item::create(id, count));
    }
    raiseGameEvent("onImbuementWindow", int(itemId), int(slotCount), activeSlots, imbuements, neededItems);
}

// The opcode is the whole message, and the event has no arguments.
void ProtocolGame::parseCloseImbuementWindow(const InputMessagePtr&) { raiseGameEvent("onCloseImbuementWindow"); }

// ---------------------------------------------------------------- outfit window

void ProtocolGame::parseOpenOutfitWindow(const InputMessagePtr& msg)
{
    const bool newLayout = g_features.has(feature::NewLayout);
    // The worn outfit comes first, before the lists to choose from.
    const Outfit currentOutfit = readOutfit(msg, false);
    std::vector<std::tuple<int, std::string, int>> outfits;
    if(g_features.has(feature::OutfitList)) {
        // The count grows to two bytes with NewLayout, and each entry may then have a flagged u32
        // after the addons, which must be skipped before the next entry.
        const uint32_t count = newLayout ? msg->getU16() : msg->getU8();
        for(uint32_t i = 0; i < count; ++i) {
            const uint16_t lookType = msg->getU16();
            std::string name = msg->getString();
            const uint8_t addons = msg->getU8();
            if(newLayout)
                skipFlaggedU32(msg);
            outfits.emplace_back(lookType, std::move(name), addons);
        }
    } else {
        // Without a list the server sends just the first and last look type, both included. 128
        // and 131 give four outfits with empty names and no addons, and a last value below the
        // first gives none. The loop variable is an int, so it can pass 65535 and end.
        const bool wide = g_features.has(feature::U16LookType);
        const int first = wide ? msg->getU16() : msg->getU8();
        const int last = wide ? msg->getU16() : msg->getU8();
        for(int lookType = first; lookType <= last; ++lookType)
            outfits.emplace_back(lookType, std::string(), 0);
    }
    IdNames mounts;
    if(g_features.has(feature::Mounts)) {
        // Mounts follow the same rules as the outfit list, but have no addons byte.
        const uint32_t count = newLayout ? msg->getU16() : msg->getU8();
        for(uint32_t i = 0; i < count; ++i) {
            const uint16_t id = msg->getU16();
            std::string name = msg->getString();
            if(newLayout)
                skipFlaggedU32(msg);
            mounts.emplace_back(id, std::move(name));
        }
    }
    // Lists whose feature is off stay empty and are still passed, so the event has the same eight
    // arguments in each session. The reads must keep this order: wings, auras, shaders, health
    // bars, mana bars.
    IdNames wings, auras, shaders, healthBars, manaBars;
    if(g_features.has(feature::WingsAndAura)) {
        wings = readIdNames(msg, msg->getU8());
        auras = readIdNames(msg, msg->getU8());
    }
    if(g_features.has(feature::Shader))
        shaders = readIdNames(msg, msg->getU8());
    if(g_features.has(feature::HealthBars)) {
        healthBars = readIdNames(msg, msg->getU8());
        manaBars = readIdNames(msg, msg->getU8());
    }
    if(newLayout) {
        msg->getU8();
        msg->getU8();
    }
    raiseGameEvent("onOpenOutfitWindow", currentOutfit, outfits, mounts, wings, auras, shaders, healthBars, manaBars);
}

// ---------------------------------------------------------------- quests, items, dialogs

void ProtocolGame::parseQuestLog(const InputMessagePtr& msg)
{
    // Reads id, name and completion flag per quest; any flag other than 0 counts as completed.
    const uint16_t count = msg->getU16();
    std::vector<std::tuple<int, std::string, bool>> quests;
    for(uint16_t i = 0; i < count; ++i) {
        const uint16_t id = msg->getU16();
        std::string name = msg->getString();
        const bool completed = msg->getU8() != 0;
        quests.emplace_back(id, std::move(name), completed);
    }
    m_responses->processQuestLog(quests);
}

void ProtocolGame::parseQuestLine(const InputMessagePtr& msg)
{
    const uint16_t questId = msg->getU16();
    const uint8_t count = msg->getU8();
    // Either feature is enough for mission ids to be on the wire. Without them each mission is
    // passed on with id 0.
    const bool withMissionId = g_features.has(feature::NewLayout) || g_features.has(feature::QuestMissionIds);
    std::vector<std::tuple<std::string, std::string, int>> missions;
    for(uint8_t i = 0; i < count; ++i) {
        const int missionId = withMissionId ? msg->getU16() : 0;
        // Name and description are read one after the other into locals, because two reads inside
        // the emplace_back call would have no fixed order.
        std::string name = msg->getString();
        std::string description = msg->getString();
        missions.emplace_back(std::move(name), std::move(description), missionId);
    }
    m_responses->processQuestLine(questId, missions);
}

void ProtocolGame::parseItemInfo(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    ItemTexts list;
    for(uint8_t i = 0; i < count; ++i) {
        const uint16_t id = msg->getU16();
        // Follows the same U16Counts flag as addCount on the sending side.
        const int countOrSubType = g_features.has(feature::U16Counts) ? msg->getU16() : msg->getU8();
        std::string description = msg->getString();
        list.emplace_back(Item::create(id, countOrSubType), std::move(description));
    }
    raiseGameEvent("onItemInfo", list);
}

void ProtocolGame::parseModalDialog(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const std::string title = msg->getString();
    const std::string message = msg->getString();
    // (id, text) pairs, the text first on the wire.
    const auto readChoices = [&msg] {
        const uint8_t count = msg->getU8();
        IdNames list;
        for(uint8_t i = 0; i < count; ++i) {
            std::string text = msg->getString();
            const uint8_t choiceId = msg->getU8();
            list.emplace_back(choiceId, std::move(text));
        }
        return list;
    };
    // Buttons and choices have the same format on the wire and are told apart by order alone,
    // buttons first.
    const IdNames buttons = readChoices();
    const IdNames choices = readChoices();
    const int firstButton = msg->getU8();
    const int secondButton = msg->getU8();
    // Above 970 the server writes the two default buttons the other way round.
    const bool swapped = sessionProtocolVersion() > 970;
    // At version 971 the bytes 1 and 2 give buttonA 2 and buttonB 1; at 970 they give 1 and 2.
    // Both bytes must be read before this choice, since their order on the wire does not change.
    const int buttonA = swapped ? secondButton : firstButton;
    const int buttonB = swapped ? firstButton : secondButton;
    // Only a value of exactly 1 sets the priority, unlike flags elsewhere that accept anything but
    // 0.
    const bool priority = msg->getU8() == 1;
    m_responses->processModalDialog(id, title, message, buttons, buttonA, buttonB, choices, priority);
}

void ProtocolGame::parseResourceBalance(const InputMessagePtr& msg)
{
    const uint8_t type = msg->getU8();
    // The balance is 64 bits wide and reaches the scripts unchanged, with the type telling which
    // resource it is.
    const uint64_t value = msg->getU64();
    raiseGameEvent("onResourceBalance", int(type), value);
}

void ProtocolGame::parseKillTracker(const InputMessagePtr& msg)
{
    const std::string name = msg->getString();
    const int value = msg->getU16();
    int looks[5];
    // The five look bytes arrive back to back, and the event passes them on in this order.
    for(int& look : looks)
        look = msg->getU8();
    const uint8_t count = msg->getU8();
    ItemTexts drops;
    for(uint8_t i = 0; i < count; ++i) {
        // The item is read into a local first, as its bytes come before the text and the arguments
        // of one call have no fixed order.
        ItemPtr item = readItem(msg, 0, true);
        drops.emplace_back(std::move(item), msg->getString());
    }
    // Checked once the drops have been read, so the message is used up even when there is no
    // player to tell.
    if(!m_localPlayer) {
        protocolchecks::logNoLocalPlayer("ProtocolGame::parseKillTracker");
        return;
    }
    // Raised on the player object rather than as a game event, which is why this handler needs a
    // local player and the others in these windows do not.
    raiseObjectEvent(*m_localPlayer, "onUpdateKillTracker", name, value, looks[0], looks[1], looks[2], looks[3], looks[4],
                     int(count), drops);
}

void ProtocolGame::parseCyclopediaNewDetails(const InputMessagePtr&)
{
    g_logger.info("parseCyclopediaNewDetails should be implemented in lua");
}
