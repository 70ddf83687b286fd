/*
 * Registers handlers for control messages by opcode number, along with the layouts of bodies that
 * are only read past. Each handler pulls its fields from the message in wire order, then passes
 * the result to the feature set, the map, a creature or a script event. The fields have no tags,
 * so a read that is skipped or has the wrong width would shift every later read in the message.
 * Handlers for creatures finish reading a record before they look up its id.
 */
#include "protocolgame.h"
#include "protocolversion.h"

#include <client/things/scriptevents.h>
#include <client/map/map.h>
#include <client/things/featureset.h>

#include <framework/core/logger.h>
#include <framework/stdext/format.h>

// The server steering the client: feature switches, the aware range, the
// extended-opcode channel, a few per-creature marks, and the messages read
// only to stay in step.

namespace {

constexpr uint8_t ExtendedOpcodeEnable = 0;
constexpr uint8_t TimedSquareMark = 1;
constexpr uint8_t HideStaticSquare = 255;
constexpr uint8_t CreatureTypeWithExtra = 3;
// Protocols below this send a count byte before the marks; from it on, the message is a single
// mark without a count.
constexpr int CreaturesMarkCountBelow = 1035;

// The creature with the id, or null after the error line naming the handler.
CreaturePtr creatureOrLog(uint32_t id, const std::string& message, const char* handler)
{
    CreaturePtr creature = g_map.getCreatureById(id);
    if(!creature)
        g_logger.logFunc(Fw::LogError, message, handler);
    return creature;
}

} // namespace

void ProtocolGame::addControlOpcodes(OpcodeTable& table)
{
    using namespace messagelayout;
    table.handle(50, &ProtocolGame::parseExtendedOpcode);
    table.handle(59, &ProtocolGame::parseProgressBar);
    table.handle(66, &ProtocolGame::parseChangeMapAwareRange);
    table.handle(67, &ProtocolGame::parseFeatures);
    table.handle(147, &ProtocolGame::parseCreaturesMark);
    table.handle(149, &ProtocolGame::parseCreatureType);
    table.handle(239, &ProtocolGame::parseServerTime);

    // Bodies the client reads past; their items are read and dropped.
    table.discard(118, {item(), string()});
    // The order and width of these fields must match the body sent, conditional ones included, or
    // the next read starts in the wrong place.
    table.discard(155, {u8(), repeat(3), u16(), u8(), fromProtocol(1220, u8()),
                        u8(), u8(), u8(), u8(), u8(), u8(), u8(), u8(), u8(),
                        u8(), repeat(3), u32(), u8(), string()});
    table.discard(192, {u8(), u8(), repeat(2), u8(), u16()});
    table.discard(207, {u8(), withFeatureFromProtocol(feature::NewLayout, 1220, u8()), u8(), string(), item(), u8(),
                        u8(), repeat(2), string(), string()});
    table.discard(226, {u8(), u32(), u8(), u8(), ifLastNonZero(string()), u32(), u16(), u16()});
    table.discard(229, {u8(), repeat(4), u32(), u8(), string(), u16()});
    table.discard(234, {u32(), string()});
    table.discard(237, {u8(), string()});
    table.discard(245, {u16(), repeat(3), u16(), u8(), u16()});
}

void ProtocolGame::parseFeatures(const InputMessagePtr& msg)
{
    // Pairs of a feature number and a state byte follow: a count of 2 means four more bytes. Any
    // state other than zero switches the feature on.
    const uint16_t count = msg->getU16();
    for(uint16_t i = 0; i < count; ++i) {
        const uint8_t feature = msg->getU8();
        const bool enabled = msg->getU8() != 0;
        // A number outside the set throws: the pairs before it stay applied.
        writableFeatures().setByServer(feature, enabled);
    }
}

void ProtocolGame::parseChangeMapAwareRange(const InputMessagePtr& msg)
{
    const uint8_t width = msg->getU8();
    const uint8_t height = msg->getU8();
    AwareRange range;
    // Integer halves, with right and bottom one larger: a width of 18 gives left 9 and right 10,
    // and 17 gives 8 and 9.
    range.left = width / 2;
    range.right = width / 2 + 1;
    range.top = height / 2;
    range.bottom = height / 2 + 1;
    g_map.setAwareRange(range);
    // Comes after the new range is set, so that things are judged by it; the event follows last,
    // when scripts can already see the trimmed map.
    g_map.removeUnawareThings();
    raiseGameEvent("onMapChangeAwareRange", int(width), int(height));
}

void ProtocolGame::parseExtendedOpcode(const InputMessagePtr& msg)
{
    const uint8_t opcode = msg->getU8();
    // Read before the opcode is tested, because the enabling message carries a string too and it
    // must be consumed. Opcode 0 never reaches the scripts.
    const std::string buffer = msg->getString();
    if(opcode == ExtendedOpcodeEnable) {
        enableExtendedOpcodes();
        return;
    }
    raiseObjectEvent(*this, "onExtendedOpcode", int(opcode), buffer);
}

void ProtocolGame::parseServerTime(const InputMessagePtr& msg)
{
    const uint8_t first = msg->getU8();
    const uint8_t second = msg->getU8();
    raiseGameEvent("onServerTime", int(first), int(second));
}

void ProtocolGame::parseProgressBar(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint32_t duration = msg->getU32();
    const bool leftToRight = msg->getU8() != 0;
    if(const CreaturePtr creature =
           creatureOrLog(id, stdext::format("could not get creature with id %d", id), "ProtocolGame::parseProgressBar"))
        creature->setProgressBar(duration, leftToRight);
}

void ProtocolGame::parseCreaturesMark(const InputMessagePtr& msg)
{
    // At protocol 1034 a count of 2 is followed by two records of six bytes; at 1035 one such
    // record is read directly.
    const int count = sessionProtocolVersion() < CreaturesMarkCountBelow ? msg->getU8() : 1;
    for(int i = 0; i < count; ++i) {
        const uint32_t id = msg->getU32();
        const uint8_t kind = msg->getU8();
        const uint8_t mark = msg->getU8();
        // Looked up after the whole record is read, so an unknown id costs one log line and the
        // loop goes on with the next record.
        const CreaturePtr creature = creatureOrLog(id, "could not get creature", "ProtocolGame::parseCreaturesMark");
        if(!creature)
            continue;
        // The kind is tested first, so 255 hides the static square only for other kinds; with kind
        // 1 it is passed on as a colour.
        if(kind == TimedSquareMark)
            creature->addTimedSquare(mark);
        else if(mark == HideStaticSquare)
            creature->hideStaticSquare();
        else
            creature->showStaticSquare(Color::from8bit(mark));
    }
}

void ProtocolGame::parseCreatureType(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t type = msg->getU8();
    // The extra four bytes are dropped, but type 3 itself is still applied to the creature.
    if(g_features.has(feature::NewLayout) && type == CreatureTypeWithExtra)
        msg->getU32();
    if(const CreaturePtr creature = creatureOrLog(id, "could not get creature", "ProtocolGame::parseCreatureType"))
        creature->setType(type);
}
