/*
 * Reads the server's messages about containers, inventory, trade and edit windows.
 * addContainerOpcodes ties opcodes to the handlers; these read their fields in wire order and pass
 * the result to m_responses, to the local player or to scripts as an event. Feature flags and the
 * session's protocol version decide which fields are present and how wide they are, so a wrong
 * condition shifts the reads that follow it. Lists come as a count and then the records, with the
 * reserved room limited by what is left of the message.
 */
#include "namecapitalization.h"
#include "protocolgame.h"
#include "protocolgamechecks.h"
#include "protocolversion.h"

#include <client/things/scriptevents.h>
#include <client/things/sessionstate.h>

#include <framework/core/logger.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

// Container windows, inventory slots, NPC and player trade, and the edit
// windows. Messages for a container that is not open are read in full and
// then dropped without a log.

namespace {

// The least bytes of one record: an item's id; an NPC's good (id, count,
// empty name, value, two u32 amounts); a player's good (id, u8 amount).
constexpr std::size_t MinItemBytes = 2;
// Adds up as 2 + 1 + 2 + 4 + 4 + 4, the empty name still taking two bytes. With u64 amounts a good
// needs at least 25, so 17 holds as a lower bound for both widths.
constexpr std::size_t MinNpcGoodBytes = 17;
// With U16GoodsAmounts a good takes 4 bytes, so 3 remains the lower bound.
constexpr std::size_t MinPlayerGoodBytes = 3;

// The slot position of an inventory item.
constexpr uint16_t InventoryX = 65535;

// The other player's name and the offered items.
std::pair<std::string, std::vector<ItemPtr>> readTradeOffer(ProtocolGame& protocol, const InputMessagePtr& msg)
{
    // Serves both sides of a player trade. As a free function it needs the protocol passed in to
    // reach readItem.
    std::string name = capitalizeName(msg->getString());
    const uint8_t count = msg->getU8();
    std::vector<ItemPtr> items;
    // Limits the reserved room, not the loop: with a count of 200 and 10 unread bytes it reserves
    // 5 places, and the loop below still asks for 200 items.
    items.reserve(protocolchecks::reservable(msg, count, MinItemBytes));
    for(uint8_t i = 0; i < count; ++i)
        items.push_back(protocol.readItem(msg, 0, true));
    return {std::move(name), std::move(items)};
}

} // namespace

void ProtocolGame::addContainerOpcodes(OpcodeTable& table)
{
    table.handle(110, &ProtocolGame::parseOpenContainer);
    table.handle(111, &ProtocolGame::parseCloseContainer);
    table.handle(112, &ProtocolGame::parseContainerAddItem);
    table.handle(113, &ProtocolGame::parseContainerUpdateItem);
    table.handle(114, &ProtocolGame::parseContainerRemoveItem);
    table.handle(120, &ProtocolGame::parseAddInventoryItem);
    table.handle(122, &ProtocolGame::parseOpenNpcTrade);
    table.handle(123, &ProtocolGame::parsePlayerGoods);
    table.handle(124, &ProtocolGame::parseCloseNpcTrade);
    table.handle(125, &ProtocolGame::parseOwnTrade);
    table.handle(126, &ProtocolGame::parseCounterTrade);
    table.handle(127, &ProtocolGame::parseCloseTrade);
    table.handle(150, &ProtocolGame::parseEditText);
    table.handle(151, &ProtocolGame::parseEditList);
    table.handle(158, &ProtocolGame::skipMessage158);
}

void ProtocolGame::parseOpenContainer(const InputMessagePtr& msg)
{
    const int containerId = msg->getU8();
    const ItemPtr containerItem = readItem(msg, 0, true);
    const std::string name = msg->getString();
    const int capacity = msg->getU8();
    const bool hasParent = msg->getU8() != 0;
    // An extra byte from version 1220 on; it is dropped, but must be read before the pagination
    // fields.
    if(g_features.has(feature::NewLayout) && sessionProtocolVersion() >= 1220)
        msg->getU8();
    // What a container gets without pagination: unlocked, no pages, size 0 and first index 0.
    bool isUnlocked = true;
    bool hasPages = false;
    int containerSize = 0;
    int firstIndex = 0;
    if(g_features.has(feature::ContainerPagination)) {
        isUnlocked = msg->getU8() != 0;
        hasPages = msg->getU8() != 0;
        containerSize = msg->getU16();
        firstIndex = msg->getU16();
    }
    const uint8_t count = msg->getU8();
    std::vector<ItemPtr> items;
    items.reserve(protocolchecks::reservable(msg, count, MinItemBytes));
    for(uint8_t i = 0; i < count; ++i)
        items.push_back(readItem(msg, 0, true));
    m_responses->processOpenContainer(containerId, containerItem, name, capacity, hasParent, items, isUnlocked, hasPages,
                                containerSize, firstIndex);
}

void ProtocolGame::parseCloseContainer(const InputMessagePtr& msg)
{
    const int containerId = msg->getU8();
    m_responses->processCloseContainer(containerId);
}

void ProtocolGame::parseContainerAddItem(const InputMessagePtr& msg)
{
    const int containerId = msg->getU8();
    // Without pagination the message has no slot at all, so 0 is passed on. Updating and removing
    // differ here: they then read a u8 slot.
    const int slot = g_features.has(feature::ContainerPagination) ? msg->getU16() : 0;
    const ItemPtr item = readItem(msg, 0, true);
    m_responses->processContainerAddItem(containerId, item, slot);
}

void ProtocolGame::parseContainerUpdateItem(const InputMessagePtr& msg)
{
    const int containerId = msg->getU8();
    // The slot is on the wire in both layouts, as a u16 with pagination and as a u8 without.
    const int slot = g_features.has(feature::ContainerPagination) ? msg->getU16() : msg->getU8();
    const ItemPtr item = readItem(msg, 0, true);
    m_responses->processContainerUpdateItem(containerId, slot, item);
}

void ProtocolGame::parseContainerRemoveItem(const InputMessagePtr& msg)
{
    const int containerId = msg->getU8();
    // Has no initial value; both branches below set it.
    int slot;
    ItemPtr lastItem;
    if(g_features.has(feature::ContainerPagination)) {
        slot = msg->getU16();
        // The id is taken off the message here to test it, so it is handed to readItem in place of
        // the 0 used elsewhere in these handlers. An id of 0 means no item follows, and lastItem
        // stays null, as it does without pagination.
        const int lastItemId = msg->getU16();
        if(lastItemId != 0)
            lastItem = readItem(msg, lastItemId, true);
    } else
        slot = msg->getU8();
    m_responses->processContainerRemoveItem(containerId, slot, lastItem);
}

void ProtocolGame::parseAddInventoryItem(const InputMessagePtr& msg)
{
    const int slot = msg->getU8();
    const ItemPtr item = readItem(msg, 0, true);
    // Looked up after the item is read, so the message is used up even when there is no player.
    // The local copy of the pointer is the one tested and then used.
    const LocalPlayerPtr player = g_session.localPlayer;
    if(!player) {
        protocolchecks::logNoLocalPlayer("ProtocolGame::parseAddInventoryItem");
        return;
    }
    // The slot number becomes y: slot 3 gives the position 65535, 3, 0. A null item has no
    // position to set but is still passed to the player for that slot.
    if(item)
        item->setPosition(Position(InventoryX, slot, 0));
    player->setInventoryItem(slot, item);
}

void ProtocolGame::parseOpenNpcTrade(const InputMessagePtr& msg)
{
    // The title and the two fields below are dropped, yet they stand before the count and must be
    // read first.
    if(g_features.has(feature::NpcTradeTitle))
        msg->getString();
    if(g_features.has(feature::NewLayout)) {
        if(sessionProtocolVersion() >= 1220)
            msg->getU16();
        if(sessionProtocolVersion() >= 1240)
            msg->getString();
    }
    // Version 985 sends the number of goods as a u8, version 986 as a u16.
    const int count = sessionProtocolVersion() >= 986 ? msg->getU16() : msg->getU8();
    const bool wideAmounts = g_features.has(feature::U64TradeAmounts);
    std::vector<std::tuple<ItemPtr, std::string, int, uint64_t, uint64_t>> goods;
    goods.reserve(protocolchecks::reservable(msg, size_t(count), MinNpcGoodBytes));
    for(int i = 0; i < count; ++i) {
        const int itemId = msg->getU16();
        const int countOrSubType = msg->getU8();
        // Made without the id check: an id without a type gives item id 0.
        const ItemPtr item = Item::create(itemId, 1);
        item->setCount(countOrSubType);
        const std::string name = msg->getString();
        const int value = static_cast<int>(msg->getU32());
        // The flag widens both amounts together. They are read in separate statements so that the
        // first comes off the message before the second.
        const uint64_t first = wideAmounts ? msg->getU64() : msg->getU32();
        const uint64_t second = wideAmounts ? msg->getU64() : msg->getU32();
        goods.emplace_back(item, name, value, first, second);
    }
    m_responses->processOpenNpcTrade(goods);
}

void ProtocolGame::parsePlayerGoods(const InputMessagePtr& msg)
{
    // Money is kept as 64 bits in either case; the feature changes just the width on the wire.
    const uint64_t money = g_features.has(feature::U64Money) ? msg->getU64() : msg->getU32();
    const uint8_t count = msg->getU8();
    std::vector<std::tuple<ItemPtr, int>> goods;
    goods.reserve(protocolchecks::reservable(msg, count, MinPlayerGoodBytes));
    for(uint8_t i = 0; i < count; ++i) {
        const int itemId = msg->getU16();
        // The feature is tested on the width of the read; the amount ends up as an int either way.
        const int amount = g_features.has(feature::U16GoodsAmounts) ? msg->getU16() : msg->getU8();
        goods.emplace_back(Item::create(itemId), amount);
    }
    m_responses->processPlayerGoods(money, goods);
}

// The message carries no fields that are read; its arrival alone raises the event.
void ProtocolGame::parseCloseNpcTrade(const InputMessagePtr&) { raiseGameEvent("onCloseNpcTrade"); }

// Same layout as parseCounterTrade; the opcode tells whose offer it is, and the two differ in the
// response they call.
void ProtocolGame::parseOwnTrade(const InputMessagePtr& msg)
{
    const auto [name, items] = readTradeOffer(*this, msg);
    m_responses->processOwnTrade(name, items);
}

void ProtocolGame::parseCounterTrade(const InputMessagePtr& msg)
{
    const auto [name, items] = readTradeOffer(*this, msg);
    m_responses->processCounterTrade(name, items);
}

void ProtocolGame::parseCloseTrade(const InputMessagePtr&) { raiseGameEvent("onCloseTrade"); }

void ProtocolGame::parseEditText(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const ItemPtr item = readItem(msg, 0, true);
    const int number = msg->getU16();
    const std::string text = msg->getString();
    const std::string secondText = msg->getString();
    // Starts at version 1241, one later than the extra string in parseOpenNpcTrade, which is there
    // from 1240 on.
    if(g_features.has(feature::NewLayout) && sessionProtocolVersion() > 1240)
        msg->getU8();
    // Stays empty without the feature, so scripts get the same number of arguments in both cases.
    const std::string thirdText = g_features.has(feature::EditTextThird) ? msg->getString() : std::string();
    raiseGameEvent("onEditText", id, item, number, text, secondText, thirdText);
}

void ProtocolGame::parseEditList(const InputMessagePtr& msg)
{
    // The value comes before the id on the wire, while processEditList takes the id first.
    const int value = msg->getU8();
    const uint32_t id = msg->getU32();
    const std::string text = msg->getString();
    m_responses->processEditList(id, value, text);
}

// Reads past the message without using it. A count of 3 takes five bytes at version 1096, with the
// trailing byte, and four at 1097.
void ProtocolGame::skipMessage158(const InputMessagePtr& msg)
{
    const uint8_t count = msg->getU8();
    for(uint8_t i = 0; i < count; ++i)
        msg->getU8();
    if(sessionProtocolVersion() <= 1096)
        msg->getU8();
}
