/*
 * Appends world records to a ServerMessageWriter field by field, in the order in which a client
 * reads them. tile combines tileStart, item and skip, and creature embeds outfit. The fields carry
 * no names or tags, so a condition that disagrees with the reader shifts everything after it.
 * Conditions come from the session's features and protocol version and, for items, from the type
 * flags in the worldthings fixture. Set up the session before writing, because these are looked up
 * during each call.
 */
#include "worldmessages.h"
#include "worldthings.h"

#include <client/protocol/protocolversion.h>
#include <client/things/featureset.h>

namespace worldmessages {

namespace {

bool feature(int number) { return g_features.has(number); }
int protocol() { return sessionProtocolVersion(); }

// Gives null for an id the fixture does not list; item then leaves out the count, container and
// phase fields. The pointer stays valid because the fixture is a static object.
const worldthings::ItemType* typeOf(uint16_t id)
{
    for(const worldthings::ItemType& type : worldthings::fixture().items) {
        if(type.id == id)
            return &type;
    }
    return nullptr;
}

} // namespace

void item(ServerMessageWriter& w, const ItemRecord& record, bool withTooltip, bool withoutId)
{
    // Even when the id is left out of the bytes, record.id must be set, as it picks the type
    // below.
    if(!withoutId)
        w.u16(record.id);
    w.string(record.shader);
    if(feature(41) && !feature(89))
        w.u8(0);
    // The branches exclude one another and the first match wins: a stackable container writes its
    // count and no quick-loot byte.
    const worldthings::ItemType* type = typeOf(record.id);
    if(type && type->stackable)
        feature(108) ? w.u16(uint32_t(record.countOrSubType)) : w.u8(uint32_t(record.countOrSubType));
    else if(type && (type->fluid || type->splash))
        w.u8(uint32_t(record.countOrSubType));
    else if(type && type->container && (feature(89) || feature(123))) {
        // Flags of 0 take a single byte 0; flags of 5 become a byte 1 followed by the u32 5.
        w.u8(record.quickLootFlags != 0 ? 1 : 0);
        if(record.quickLootFlags != 0)
            w.u32(record.quickLootFlags);
    }
    if(feature(15) && type && type->phases > 1)
        w.u8(0);
    if(feature(93) && withTooltip)
        w.string(record.tooltip);
    // The number of pairs comes first, then ten bytes a pair: two attributes take 2 + 2 * 10 = 22
    // bytes.
    if(feature(126)) {
        w.u16(uint32_t(record.customAttributes.size()));
        for(const auto& [key, value] : record.customAttributes)
            w.u16(key).u64(value);
    }
    // A presence byte leads, so a tier of 0 (bytes 1, 0) stays distinct from no tier (byte 0).
    if(record.tier)
        w.u8(1).u8(*record.tier);
    else
        w.u8(0);
    if(record.timed)
        w.u8(1).u8(record.timed->charges).u8(record.timed->timed).u64(record.timed->value);
    else
        w.u8(0);
    w.u8(record.rarity).u8(record.upgrade);
}

void outfit(ServerMessageWriter& w, const OutfitRecord& record, bool headOnly)
{
    // Feature 42 widens the look type to u16. The colours follow a non-zero look type; with 0, the
    // u16 lookTypeEx takes their place.
    feature(42) ? w.u16(uint32_t(record.lookType)) : w.u8(uint32_t(record.lookType));
    if(record.lookType != 0) {
        w.u8(uint32_t(record.head)).u8(uint32_t(record.body)).u8(uint32_t(record.legs)).u8(uint32_t(record.feet));
        if(feature(44))
            w.u8(uint32_t(record.addons));
    } else {
        w.u16(uint32_t(record.lookTypeEx));
    }
    // The short form ends here, whatever mount, wing, shader or bar features are on.
    if(headOnly)
        return;
    if(feature(12))
        w.u16(uint32_t(record.mount));
    if(feature(104))
        w.u16(uint32_t(record.wings)).u16(uint32_t(record.aura));
    if(feature(106))
        w.string(record.shader);
    if(feature(113))
        w.u16(uint32_t(record.healthBar)).u16(uint32_t(record.manaBar));
}

void creature(ServerMessageWriter& w, const CreatureRecord& r)
{
    w.u16(r.marker);
    // A new creature (97) carries the id it replaces, its own id and its name; with another marker
    // the id alone identifies it.
    if(r.marker == 97) {
        w.u32(r.removeId).u32(r.id);
        if(feature(89) && protocol() >= 1252)
            w.u8(0);
        if(protocol() >= 910)
            w.u8(r.kind);
        if(feature(89) && r.kind == 3)
            w.u32(0);
        w.string(r.name);
    } else {
        w.u32(r.id);
    }
    w.u8(r.health);
    if(feature(122)) {
        if(r.mana)
            w.u8(1).u8(*r.mana);
        else
            w.u8(0);
    }
    w.u8(r.direction);
    outfit(w, r.outfit);
    w.u8(r.star).u8(r.lightIntensity).u8(r.lightColor).u16(r.speed).string(r.shader);
    if(feature(89) && protocol() >= 1240)
        w.u8(0);
    w.u8(r.skull).u8(r.shield);
    // The emblem depends on the marker as well as the feature, so a known creature goes without
    // it.
    if(feature(14) && r.marker == 97)
        w.u8(r.emblem);
    if(feature(41)) {
        w.u8(r.type);
        if(feature(89) && r.type == 3)
            w.u32(0);
        if(feature(89) && protocol() >= 1215 && r.type == 0)
            w.u8(0);
    }
    if(feature(54))
        w.u8(r.icon);
    if(feature(41)) {
        w.u8(r.mark);
        // A filler whose width differs: one byte with feature 89, two without.
        feature(89) ? w.u8(0) : w.u16(0);
    }
    if(protocol() >= 854 || feature(86))
        w.u8(r.unpass);
}

void creatureTurn(ServerMessageWriter& w, uint32_t id, uint8_t direction, uint8_t unpass)
{
    w.u16(99).u32(id).u8(direction);
    if(protocol() >= 953 || feature(100))
        w.u8(unpass);
}

void staticText(ServerMessageWriter& w, uint8_t color, const std::string& font, const std::string& text)
{
    w.u16(96).u8(color).string(font).string(text);
}

void tileStart(ServerMessageWriter& w, uint16_t groundSpeed, uint8_t blocking)
{
    if(feature(90))
        w.u16(groundSpeed).u8(blocking);
    if(feature(13) && !feature(89))
        w.u16(0);
}

// The high byte 0xFF marks the end of the tile and the low byte holds the count: 3 gives 0xFF03.
// The mask drops higher bits, so 256 would be written as 0.
void skip(ServerMessageWriter& w, int count) { w.u16(0xFF00u | uint32_t(count & 0xFF)); }

// With no items the lead fields are left out too: an empty list and skipAfter 2 write just 0xFF02.
void tile(ServerMessageWriter& w, const std::vector<ItemRecord>& items, int skipAfter)
{
    if(!items.empty())
        tileStart(w);
    for(const ItemRecord& record : items)
        item(w, record, false);
    skip(w, skipAfter);
}

} // namespace worldmessages
