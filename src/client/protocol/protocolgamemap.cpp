#include "namecapitalization.h"
#include "protocolgame.h"
#include "protocolversion.h"

#include <client/map/map.h>
#include <client/things/localplayer.h>
#include <client/things/monster.h>
#include <client/things/npc.h>
#include <client/things/player.h>
#include <client/things/sessionstate.h>
#include <client/things/thingtypemanager.h>

#include <framework/core/logger.h>
#include <framework/net/heldbytes.h>
#include <framework/stdext/exception.h>
#include <framework/stdext/format.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>

namespace {

constexpr uint16_t SkipMarker = 0xFF00;
constexpr int TooManyThingsFrom = 10; // stack positions above it are logged

enum ThingMarker : uint16_t { StaticTextMarker = 96, UnknownCreature = 97, KnownCreature = 98, CreatureTurn = 99 };
enum CreatureKind : uint8_t { KindPlayer = 0, KindMonster = 1, KindNpc = 2, KindSummon = 3 };

constexpr uint16_t AttrUpgradeTier = 7001;
constexpr uint16_t AttrImbuedCharges = 7005;
constexpr uint16_t AttrTimed = 7002;
constexpr uint16_t AttrTimedValue = 7003;
constexpr uint16_t AttrReadAt = 7004;
constexpr uint8_t Absent = 255; // an emblem, type or icon that was not sent

std::string positionText(const Position& position)
{
    return stdext::format("%d %d %d", position.x, position.y, int(position.z));
}

void logError(const std::string& message, const char* function) { g_logger.logFunc(Fw::LogError, message, function); }

// Below protocol 910 the id tells the kind.
uint8_t kindOfId(uint32_t id)
{
    if(id < 0x10000000)
        return KindNpc;
    if(id < 0x40000000)
        return KindPlayer;
    if(id < 0x80000000)
        return KindMonster;
    return KindNpc;
}

bool inTypeRange(int id, ThingCategory category)
{
    return id >= 1 && size_t(id) < g_things.getThingTypeCount(category);
}

// The map views and the minimap learn about a described tile once, when its
// things are all in, or when reading them stops half-way. A square the
// cleaning left without a tile is recorded as such in the minimap only when
// no item comes to update its record, or before anything that may run a
// script: no one sees the record in between.
class TileNotice
{
public:
    TileNotice(const Position& position, TilePtr& spare, bool missingTilePending)
        : m_position(position), m_spare(spare), m_missingTilePending(missingTilePending)
    {
    }
    // After a cleaning that left items on the tile, as though they had been put back one by one.
    TileNotice(const Position& position, TilePtr& spare, bool missingTilePending, bool itemsPut)
        : TileNotice(position, spare, missingTilePending)
    {
        m_changed = itemsPut;
        m_itemAdded = itemsPut;
    }
    ~TileNotice()
    {
        if(m_changed)
            g_map.notifyTileUpdate(m_position, m_itemAdded);
        if(!(m_changed && m_itemAdded))
            recordMissingTile();
    }
    TileNotice(const TileNotice&) = delete;
    TileNotice& operator=(const TileNotice&) = delete;

    // Before a script may run (a creature, a text, a tile callback).
    void recordMissingTile()
    {
        if(!m_missingTilePending)
            return;
        m_missingTilePending = false;
        g_map.recordMissingTile(m_position);
    }

    // Creatures and texts, read after recordMissingTile(): creatures go straight
    // onto the tile (made when missing), texts through the map.
    void put(ThingPtr thing, int stackPos)
    {
        if(!thing)
            return;
        // Its scripts may change the map.
        m_slot = nullptr;
        if(!thing->isCreature()) {
            g_map.addThing(thing, m_position, stackPos);
            return;
        }
        if(const TilePtr tile = findOrMakeTile())
            tile->addThing(thing, stackPos);
        m_changed = true;
    }

    void putItem(ThingPtr item, int stackPos)
    {
        if(!g_session.tileThingLuaCallback) {
            // An item arriving without callbacks runs no script: the slot keeps the tile,
            // and stays where it is for the next item.
            if(!m_slot)
                m_slot = &findOrMakeTile();
            if(const TilePtr& tile = *m_slot)
                tile->addQuietItem(std::move(item), stackPos);
        } else {
            m_slot = nullptr;
            recordMissingTile();
            // Held here: a script called from the tile may take it off the map.
            if(const TilePtr tile = findOrMakeTile())
                tile->addThing(item, stackPos);
        }
        m_changed = true;
        m_itemAdded = true;
    }

private:
    // The tile is made by the first thing and found by the others.
    const TilePtr& findOrMakeTile()
    {
        const TilePtr& existing = g_map.getTile(m_position);
        return existing ? existing : g_map.getOrCreateTileFromSpare(m_position, m_spare);
    }

    const Position m_position;
    TilePtr& m_spare; // the square's tile as the cleaning dropped it, if it may serve again
    const TilePtr* m_slot = nullptr; // the square's slot while no script has run since it was found
    bool m_missingTilePending;
    bool m_changed = false;
    bool m_itemAdded = false;
};

// A square being described. While its tile may keep its items the cleaning
// waits: each described item that no one could tell from the tile's item at
// its place stays. At the first difference, or when reading fails, the
// tile is cleaned but for the items kept so far, as though they had been
// put back, and the rest is read onto it; the same items to the end leave
// the tile as cleaning it and adding them would.
class DescribedSquare
{
public:
    explicit DescribedSquare(const Position& position) : m_position(position), m_tile(g_map.findTileKeepingItems(position))
    {
        if(!m_tile)
            m_notice.emplace(m_position, m_spare, g_map.cleanTileKeepingSpare(m_position, m_spare, true));
    }
    ~DescribedSquare() { stopKeeping(); }
    DescribedSquare(const DescribedSquare&) = delete;
    DescribedSquare& operator=(const DescribedSquare&) = delete;

    bool keeping() const { return m_tile != nullptr; }

    // The tile's ground speed and blocking, set on the cleaned tile before its things.
    void setLead(uint16_t groundSpeed, bool blocking)
    {
        m_lead = TileLead{groundSpeed, blocking};
        if(!m_tile)
            applyLead();
    }

    // Keeps the tile's item at the stack position when it passes for a new one of the fields.
    bool keep(const DescribedItem& fields, int stackPos)
    {
        // The tile holds items alone while it may keep them; one put there takes its position.
        const std::vector<ThingPtr>& stack = m_tile->stack();
        if(size_t(stackPos) == m_kept && m_kept < stack.size()) {
            const Item& item = static_cast<Item&>(*stack[m_kept]);
            if(item.isAsNewFrom(fields) && item.getPosition() == m_position) {
                ++m_kept;
                return true;
            }
        }
        stopKeeping();
        return false;
    }

    // Cleans the square but for the items kept; reading goes on as on a
    // cleaned square where they were put.
    void stopKeeping()
    {
        if(!m_tile)
            return;
        Tile& tile = *m_tile;
        m_tile = nullptr;
        if(m_kept == 0)
            m_notice.emplace(m_position, m_spare, g_map.cleanTileKeepingSpare(m_position, m_spare, true));
        else
            m_notice.emplace(m_position, m_spare, g_map.cleanTileKeepingItems(tile, m_kept), true);
        if(m_lead)
            applyLead();
    }

    // The description of the square ended.
    void finish()
    {
        if(!m_tile || m_kept != m_tile->stack().size()) {
            stopKeeping();
            return;
        }
        // All kept: cleaned, the lead set and the items' notice told in one step.
        Tile& tile = *m_tile;
        m_tile = nullptr;
        g_map.cleanTileKeepingAllItems(tile, m_lead);
    }

    // Once the square is cleaned.
    TileNotice& notice() { return *m_notice; }

private:
    void applyLead()
    {
        if(const TilePtr& tile = g_map.getOrCreateTileFromSpare(m_position, m_spare)) {
            tile->setSpeed(m_lead->groundSpeed);
            tile->setBlocking(m_lead->blocking);
        }
    }

    const Position m_position;
    Tile* m_tile; // the tile that keeps its items so far, while the square is not cleaned
    size_t m_kept = 0;
    std::optional<TileLead> m_lead;
    TilePtr m_spare;
    std::optional<TileNotice> m_notice; // made by the cleaning
};

bool isItemMarker(uint16_t marker) { return marker != 0 && (marker < StaticTextMarker || marker > CreatureTurn); }

[[noreturn, gnu::noinline, gnu::cold]] void throwInvalidItemId(int id)
{
    stdext::throw_exception(stdext::format("unable to create item with invalid id %d", id));
}

void checkItemId(int id)
{
    if(!inTypeRange(id, ThingCategoryItem)) [[unlikely]]
        throwInvalidItemId(id);
}

// An item record's fields after its shader, up to its tooltip: the count or
// subtype, the quick-loot flags and the animation phase.
template<class Reader>
void readItemCount(Reader& msg, DescribedItem& fields)
{
    if(g_features.has(feature::CreatureTypeAndMark) && !g_features.has(feature::NewLayout))
        msg.getU8();

    ThingType* type = g_things.getRawThingType(fields.clientId, ThingCategoryItem).get();
    if(type->isStackable() || type->isChargeable()) {
        fields.countOrSubType = g_features.has(feature::U16Counts) ? msg.getU16() : msg.getU8();
    } else if(type->isFluidContainer() || type->isSplash()) {
        fields.countOrSubType = msg.getU8();
    } else if(type->isContainer()) {
        if((g_features.has(feature::NewLayout) || g_features.has(feature::QuickLoot)) && msg.getU8() != 0)
            fields.quickLootFlags = msg.getU32();
    }
    if(g_features.has(feature::ItemAnimationPhase) && type->getAnimationPhases() > 1)
        msg.getU8();
}

// An item record up to its tooltip: the id (read before), the shader, the
// count or subtype, the quick-loot flags and the animation phase.
void readItemHead(InputMessage& msg, int id, DescribedItem& fields)
{
    checkItemId(id);
    fields.clientId = uint16_t(id);
    // Most items name no shader, and a new item has none.
    if(msg.peekU16() == 0)
        msg.skipBytes(2);
    else
        fields.shader = msg.getString();
    readItemCount(msg, fields);
}

void readCustomAttributes(const InputMessagePtr& msg, Item& item)
{
    if(!g_features.has(feature::CustomAttributes))
        return;
    const uint16_t count = msg->getU16();
    for(uint16_t i = 0; i < count; ++i) {
        const uint16_t key = msg->getU16();
        item.setCustomAttribute(key, msg->getU64());
    }
}

// Most items have neither a tier nor an imbuement: the last four bytes in
// one read, when so; nothing read otherwise.
template<class Reader>
bool readPlainTail(Reader& msg, uint16_t& rarityAndUpgrade)
{
    if(!msg.canRead(4))
        return false;
    const uint32_t tail = msg.peekU32();
    if((tail & 0xFFFF) != 0)
        return false;
    msg.skipBytes(4);
    rarityAndUpgrade = uint16_t(tail >> 16);
    return true;
}

// The tier, the imbuement, the rarity and the upgrade level.
void readItemTail(const InputMessagePtr& msg, Item& item, const std::function<int64_t()>& epochClock)
{
    uint16_t rarityAndUpgrade = 0;
    if(readPlainTail(*msg, rarityAndUpgrade)) {
        item.setRarityId(uint8_t(rarityAndUpgrade));
        item.setUpgradeLevel(uint8_t(rarityAndUpgrade >> 8));
        return;
    }
    if(msg->getU8() == 1)
        item.setCustomAttribute(AttrUpgradeTier, msg->getU8());
    if(msg->getU8() == 1) {
        item.setCustomAttribute(AttrImbuedCharges, msg->getU8());
        item.setCustomAttribute(AttrTimed, msg->getU8());
        if(item.getCustomAttribute(AttrTimed) == 1)
            item.setCustomAttribute(AttrReadAt, uint64_t(epochClock ? epochClock() : int64_t(std::time(nullptr))));
        item.setCustomAttribute(AttrTimedValue, msg->getU64());
    }
    item.setRarityId(msg->getU8());
    item.setUpgradeLevel(msg->getU8());
}

// Where an item record (without tooltip) stops being one a new item of its head is made from.
enum class ItemRest { Plain, FromAttributes, FromTail };

// The rest of the record read into the fields when it is plain; otherwise
// nothing is read of the part that is not.
template<class Reader>
ItemRest readPlainItemRest(Reader& msg, DescribedItem& fields)
{
    if(g_features.has(feature::CustomAttributes)) {
        if(msg.peekU16() != 0)
            return ItemRest::FromAttributes;
        msg.skipBytes(2);
    }
    return readPlainTail(msg, fields.rarityAndUpgrade) ? ItemRest::Plain : ItemRest::FromTail;
}

// The most bytes after the id that an item record without shader reads up
// to its tail: the empty shader, the type byte, quick-loot flags, the
// animation phase, an empty list of custom attributes and the tail.
constexpr uint32_t UnshadedItemBytes = 2 + 1 + 5 + 1 + 2 + 4;

// readItemHead, then readPlainItemRest. A record without shader is read in
// one check of the message's length when the message holds its longest form;
// short of that, each field is checked as it is read.
ItemRest readDescribedItem(InputMessage& msg, int id, DescribedItem& fields)
{
    if(msg.canRead(UnshadedItemBytes)) {
        HeldBytes bytes(msg);
        if(bytes.peekU16() == 0) {
            checkItemId(id);
            fields.clientId = uint16_t(id);
            bytes.skipBytes(2);
            readItemCount(bytes, fields);
            const ItemRest rest = readPlainItemRest(bytes, fields);
            bytes.commit();
            return rest;
        }
    }
    readItemHead(msg, id, fields);
    return readPlainItemRest(msg, fields);
}

} // namespace

void ProtocolGame::setMapDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height)
{
    int first;
    int last;
    int step;
    if(z <= 7) {
        first = 7;
        last = 0;
        step = -1;
    } else {
        first = z - 2;
        last = std::min(z + 2, 15);
        step = 1;
        if(first > last)
            return;
    }
    int skip = 0;
    for(int nz = first;; nz += step) {
        skip = setFloorDescription(msg, x, y, nz, width, height, z - nz, skip);
        if(nz == last)
            break;
    }
}

int ProtocolGame::setFloorDescription(const InputMessagePtr& msg, int x, int y, int z, int width, int height, int offset, int skip)
{
    for(int nx = 0; nx < width; ++nx) {
        for(int ny = 0; ny < height;) {
            const Position position(uint16_t(x + offset + nx), uint16_t(y + offset + ny), uint8_t(z));
            if(skip == 0) {
                skip = setTileDescription(msg, position);
                ++ny;
                continue;
            }
            // The skipped squares of this column at once, short of where y wraps.
            const int run = std::min({skip, height - ny, 65536 - position.y});
            g_map.cleanTiles(position, run);
            stopIfSessionEnded();
            skip -= run;
            ny += run;
        }
    }
    return skip;
}

int ProtocolGame::setTileDescription(const InputMessagePtr& msg, Position position)
{
    InputMessage& in = *msg;
    DescribedSquare square(position);
    // The cleaning may have run scripts.
    stopIfSessionEnded();
    if(in.peekU16() >= SkipMarker) {
        square.finish();
        return in.getU16() & 0xFF;
    }

    if(g_features.has(feature::NewWalking)) {
        const uint16_t groundSpeed = in.getU16();
        const uint8_t blocking = in.getU8();
        square.setLead(groundSpeed, blocking != 0);
    }
    if(g_features.has(feature::TileLeadU16) && !g_features.has(feature::NewLayout))
        in.getU16();

    // One record's fields at a time, emptied for each item.
    DescribedItem fields;
    for(int stackPos = 0; stackPos < MaxTileThings; ++stackPos) {
        const uint16_t marker = in.getU16();
        if(marker >= SkipMarker) {
            square.finish();
            return marker & 0xFF;
        }
        if(stackPos > TooManyThingsFrom && !g_features.has(feature::UnlimitedStack)) {
            // The log may run a script: it sees the square cleaned.
            square.stopKeeping();
            logError(stdext::format("too many things, pos=%s, stackpos=%d", positionText(position), stackPos),
                     "ProtocolGame::setTileDescription");
            stopIfSessionEnded();
        }
        if(!isItemMarker(marker)) {
            square.stopKeeping();
            square.notice().recordMissingTile();
            square.notice().put(readThingFrom(msg, marker), stackPos);
            stopIfSessionEnded();
        } else {
            fields.reset();
            const ItemRest rest = readDescribedItem(in, marker, fields);
            if(square.keeping()) {
                if(rest == ItemRest::Plain && square.keep(fields, stackPos))
                    continue;
                square.stopKeeping();
            }
            ItemPtr item = Item::createFrom(fields);
            if(rest == ItemRest::FromAttributes)
                readCustomAttributes(msg, *item);
            if(rest != ItemRest::Plain)
                readItemTail(msg, *item, m_epochClock);
            square.notice().putItem(std::move(item), stackPos);
            stopIfSessionEnded();
        }
    }
    square.finish();
    return 0;
}

ThingPtr ProtocolGame::readThing(const InputMessagePtr& msg) { return readThingFrom(msg, msg->getU16()); }

ThingPtr ProtocolGame::readThingFrom(const InputMessagePtr& msg, uint16_t marker)
{
    if(marker == 0)
        stdext::throw_exception("invalid thing id (0)");
    if(marker == UnknownCreature || marker == KnownCreature || marker == CreatureTurn)
        return readCreature(msg, marker);
    if(marker == StaticTextMarker)
        return readStaticText(msg);
    return readItem(msg, marker, false);
}

StaticTextPtr ProtocolGame::readStaticText(const InputMessagePtr& msg)
{
    const uint8_t color = msg->getU8();
    const std::string font = msg->getString();
    const std::string text = msg->getString();
    StaticTextPtr staticText = StaticText::create();
    staticText->setText(text);
    staticText->setFont(font);
    staticText->setColor(Color::from8bit(color));
    return staticText;
}

ThingPtr ProtocolGame::readMappedThing(const InputMessagePtr& msg)
{
    const uint16_t x = msg->getU16();
    if(x == 0xFFFF) {
        const uint32_t id = msg->getU32();
        CreaturePtr creature = g_map.getCreatureById(id);
        if(!creature)
            logError(stdext::format("no creature with id %u", id), "ProtocolGame::getMappedThing");
        return creature;
    }
    const uint16_t y = msg->getU16();
    const uint8_t z = msg->getU8();
    const Position position(x, y, z);
    const int stackPos = msg->getU8();
    ThingPtr thing = g_map.getThing(position, stackPos);
    if(!thing)
        logError(stdext::format("no thing at pos:%s, stackpos:%d", positionText(position), stackPos), "ProtocolGame::getMappedThing");
    return thing;
}

CreaturePtr ProtocolGame::readCreature(const InputMessagePtr& msg, int marker)
{
    constexpr const char* Context = "ProtocolGame::getCreature";
    if(marker == 0)
        marker = msg->getU16();

    if(marker == CreatureTurn) {
        const uint32_t id = msg->getU32();
        CreaturePtr creature = g_map.getCreatureById(id);
        if(!creature)
            logError("invalid creature", Context);
        const auto direction = static_cast<Qln::Direction>(msg->getU8());
        if(creature && !(creature->isLocalPlayer() && g_session.ignoreServerDirection && g_features.has(feature::NewWalking))) {
            creature->turn(direction);
            stopIfSessionEnded();
        }
        if(sessionProtocolVersion() >= 953 || g_features.has(feature::TurnUnpass)) {
            const uint8_t unpass = msg->getU8();
            if(creature) {
                creature->setPassable(unpass == 0);
                stopIfSessionEnded();
            }
        }
        return creature;
    }
    if(marker != UnknownCreature && marker != KnownCreature)
        stdext::throw_exception("invalid creature opcode");

    CreaturePtr creature;
    if(marker == UnknownCreature) {
        const uint32_t removeId = msg->getU32();
        const uint32_t id = msg->getU32();
        if(id == removeId)
            creature = g_map.getCreatureById(id);
        else
            g_map.removeCreatureById(removeId);
        if(g_features.has(feature::NewLayout) && sessionProtocolVersion() >= 1252)
            msg->getU8();
        const uint8_t kind = sessionProtocolVersion() >= 910 ? msg->getU8() : kindOfId(id);
        if(g_features.has(feature::NewLayout) && kind == KindSummon)
            msg->getU32();
        const std::string name = capitalizeName(msg->getString());

        if(creature) {
            creature->setName(name);
        } else {
            if(m_localPlayer && id == m_localPlayer->getId()) {
                creature = m_localPlayer;
            } else if(kind == KindPlayer) {
                if(m_localPlayer && m_localPlayer->getId() == 0 && name == m_localPlayer->getName())
                    creature = m_localPlayer;
                else
                    creature = stdext::make_shared_object<Player>();
            } else if(kind == KindMonster || kind == KindSummon) {
                creature = stdext::make_shared_object<Monster>();
            } else if(kind == KindNpc) {
                creature = stdext::make_shared_object<Npc>();
            } else {
                logError("creature type is invalid", Context);
            }
            if(creature) {
                creature->setId(id);
                creature->setName(name);
                g_map.addCreature(creature);
            }
        }
    } else {
        const uint32_t id = msg->getU32();
        creature = g_map.getCreatureById(id);
        if(!creature)
            logError("server said that a creature is known, but it's not", Context);
    }

    // The record; everything but the mark applies once it is all read.
    const uint8_t health = msg->getU8();
    bool hasMana = false;
    uint8_t mana = 0;
    if(g_features.has(feature::CreatureMana)) {
        hasMana = msg->getU8() == 1;
        if(hasMana)
            mana = msg->getU8();
    }
    const auto direction = static_cast<Qln::Direction>(msg->getU8());
    const Outfit outfit = readOutfit(msg, false);
    const uint8_t star = msg->getU8();
    const uint8_t lightIntensity = msg->getU8();
    const uint8_t lightColor = msg->getU8();
    const uint16_t speed = msg->getU16();
    const std::string shader = msg->getString();
    if(g_features.has(feature::NewLayout) && sessionProtocolVersion() >= 1240)
        msg->getU8();
    const uint8_t skull = msg->getU8();
    const uint8_t shield = msg->getU8();
    uint8_t emblem = Absent;
    if(g_features.has(feature::CreatureEmblem) && marker == UnknownCreature)
        emblem = msg->getU8();
    uint8_t type = Absent;
    if(g_features.has(feature::CreatureTypeAndMark)) {
        type = msg->getU8();
        if(g_features.has(feature::NewLayout)) {
            if(type == KindSummon)
                msg->getU32();
            if(sessionProtocolVersion() >= 1215 && type == KindPlayer)
                msg->getU8();
        }
    }
    uint8_t icon = Absent;
    if(g_features.has(feature::CreatureIcon))
        icon = msg->getU8();
    if(g_features.has(feature::CreatureTypeAndMark)) {
        const uint8_t mark = msg->getU8();
        if(g_features.has(feature::NewLayout))
            msg->getU8();
        else
            msg->getU16();
        if(creature) {
            if(mark == 255)
                creature->hideStaticSquare();
            else
                creature->showStaticSquare(Color::from8bit(mark));
        }
    }
    bool passable = false;
    if(sessionProtocolVersion() >= 854 || g_features.has(feature::CreatureUnpassOld))
        passable = msg->getU8() == 0;

    if(!creature)
        return nullptr;
    // The setters that raise an event are each followed by the check.
    creature->setHealthPercent(health);
    stopIfSessionEnded();
    if(g_features.has(feature::CreatureMana))
        creature->setManaPercent(hasMana ? static_cast<int8_t>(mana) : int8_t(-1));
    creature->setDirection(direction);
    creature->setOutfit(outfit);
    stopIfSessionEnded();
    creature->setSpeed(g_map, speed);
    stopIfSessionEnded();
    creature->setSkull(skull);
    stopIfSessionEnded();
    creature->setStar(star);
    stopIfSessionEnded();
    creature->setShield(shield);
    stopIfSessionEnded();
    creature->setPassable(passable);
    Light light;
    light.color = lightColor;
    light.intensity = lightIntensity;
    creature->setLight(light);
    creature->setShader(shader);
    if(emblem != Absent) {
        creature->setEmblem(emblem);
        stopIfSessionEnded();
    }
    if(type != Absent) {
        creature->setType(type);
        stopIfSessionEnded();
    }
    if(icon != Absent) {
        creature->setIcon(icon);
        stopIfSessionEnded();
    }
    if(m_localPlayer && creature == m_localPlayer && !m_localPlayer->isKnown())
        m_localPlayer->setKnown(true);
    return creature;
}

Outfit ProtocolGame::readOutfit(const InputMessagePtr& msg, bool headOnly)
{
    constexpr const char* Context = "ProtocolGame::getOutfit";
    Outfit outfit;
    int lookType = g_features.has(feature::U16LookType) ? msg->getU16() : msg->getU8();
    if(lookType != 0) {
        outfit.category = ThingCategoryCreature;
        outfit.head = msg->getU8();
        outfit.body = msg->getU8();
        outfit.legs = msg->getU8();
        outfit.feet = msg->getU8();
        if(g_features.has(feature::Addons))
            outfit.addons = msg->getU8();
        if(!inTypeRange(lookType, ThingCategoryCreature)) {
            logError(stdext::format("invalid outfit looktype %d", lookType), Context);
            lookType = 0;
        }
        outfit.type = lookType;
    } else {
        int lookTypeEx = msg->getU16();
        if(lookTypeEx == 0) {
            outfit.category = ThingCategoryEffect;
            outfit.auxType = 13;
        } else {
            if(!inTypeRange(lookTypeEx, ThingCategoryItem)) {
                logError(stdext::format("invalid outfit looktypeex %d", lookTypeEx), Context);
                lookTypeEx = 0;
            }
            outfit.category = ThingCategoryItem;
            outfit.auxType = lookTypeEx;
        }
    }
    if(headOnly)
        return outfit;
    if(g_features.has(feature::Mounts))
        outfit.mount = msg->getU16();
    if(g_features.has(feature::WingsAndAura)) {
        outfit.wings = msg->getU16();
        outfit.aura = msg->getU16();
    }
    if(g_features.has(feature::Shader))
        outfit.shader = msg->getString();
    if(g_features.has(feature::HealthBars)) {
        outfit.healthBar = msg->getU16() & 0xFF;
        outfit.manaBar = msg->getU16() & 0xFF;
    }
    return outfit;
}

ItemPtr ProtocolGame::readItem(const InputMessagePtr& msg, int id, bool withTooltip)
{
    if(id == 0)
        id = msg->getU16();
    DescribedItem fields;
    readItemHead(*msg, id, fields);
    const ItemPtr item = Item::createFrom(fields);
    if(withTooltip && g_features.has(feature::ItemTooltip))
        item->setTooltip(msg->getString());
    readCustomAttributes(msg, *item);
    readItemTail(msg, *item, m_epochClock);
    return item;
}

Position ProtocolGame::readPosition(const InputMessagePtr& msg)
{
    const uint16_t x = msg->getU16();
    const uint16_t y = msg->getU16();
    const uint8_t z = msg->getU8();
    return Position(x, y, z);
}
