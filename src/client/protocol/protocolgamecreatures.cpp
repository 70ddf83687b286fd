/*
 * Applies single changes to creatures already on the map: each message names a creature by id,
 * followed by its new value. Handlers read the fields, find the creature and call its setter; when
 * the id is unknown, nothing is applied. Most lookups log an unknown id through a shared helper,
 * while health and speed ignore it silently. Those two also make a second change, and check in
 * between whether the session has ended.
 */
#include "protocolgame.h"
#include "protocolversion.h"

#include <client/map/map.h>
#include <client/things/featureset.h>

#include <framework/core/logger.h>

// Every field is read before anything applies, so an unknown creature never
// leaves the message out of step.

namespace {

constexpr size_t MaxTrappers = 8;

// The known creature with the id; null after the log line.
CreaturePtr knownCreature(uint32_t id, const char* context)
{
    CreaturePtr creature = g_map.getCreatureById(id);
    if(!creature)
        g_logger.logFunc(Fw::LogError, "could not get creature", context);
    return creature;
}

} // namespace

void ProtocolGame::addCreatureOpcodes(OpcodeTable& table)
{
    table.handle(128, &ProtocolGame::parseCreatureShader);
    table.handle(134, &ProtocolGame::parseCreatureMark);
    table.handle(135, &ProtocolGame::parseTrappers);
    table.handle(138, &ProtocolGame::parseCreatureStar);
    table.handle(140, &ProtocolGame::parseCreatureHealth);
    table.handle(141, &ProtocolGame::parseCreatureLight);
    table.handle(142, &ProtocolGame::parseCreatureOutfit);
    table.handle(143, &ProtocolGame::parseCreatureSpeed);
    table.handle(144, &ProtocolGame::parseCreatureSkulls);
    table.handle(145, &ProtocolGame::parseCreatureShields);
    table.handle(146, &ProtocolGame::parseCreatureUnpass);
}

void ProtocolGame::parseCreatureShader(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const std::string shader = msg->getString();
    if(const CreaturePtr creature = knownCreature(id, "ProtocolGame::parseCreatureShader"))
        creature->setShader(shader);
}

void ProtocolGame::parseCreatureMark(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // Has the same effect as a mark of kind 1 in parseCreaturesMark, but for one creature and
    // without a kind byte.
    const uint8_t color = msg->getU8();
    if(const CreaturePtr creature = knownCreature(id, "ProtocolGame::parseCreatureMark"))
        creature->addTimedSquare(color);
}

void ProtocolGame::parseTrappers(const InputMessagePtr& msg)
{
    constexpr const char* Context = "ProtocolGame::parseTrappers";
    const uint8_t count = msg->getU8();
    // Exceeding the limit only logs: with a count of 9 the error is written and all nine ids are
    // still read, which keeps the message in step.
    if(count > MaxTrappers)
        g_logger.logFunc(Fw::LogError, "too many trappers", Context);
    for(uint8_t i = 0; i < count; ++i)
        knownCreature(msg->getU32(), Context);
}

void ProtocolGame::parseCreatureStar(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t star = msg->getU8();
    if(const CreaturePtr creature = knownCreature(id, "ProtocolGame::parseCreatureStar"))
        creature->setStar(star);
}

void ProtocolGame::parseCreatureHealth(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t health = msg->getU8();
    // Held in a local so that reading and applying agree, even if a script run by the health
    // setter changes the features.
    const bool withMana = g_features.has(feature::CreatureMana);
    // Stays 255 when the flag byte is not 1, and is then still passed to setManaPercent. The mana
    // byte exists only after a flag of 1.
    uint8_t mana = 255;
    if(withMana && msg->getU8() == 1)
        mana = msg->getU8();
    const CreaturePtr creature = g_map.getCreatureById(id);
    if(!creature)
        return;
    creature->setHealthPercent(health);
    // The health change may run a script that ends the session, in which case the mana must not be
    // applied.
    stopIfSessionEnded();
    if(withMana)
        creature->setManaPercent(mana);
}

void ProtocolGame::parseCreatureLight(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    Light light;
    // Intensity comes before colour on the wire, so these two reads can't be swapped.
    light.intensity = msg->getU8();
    light.color = msg->getU8();
    if(const CreaturePtr creature = knownCreature(id, "ProtocolGame::parseCreatureLight"))
        creature->setLight(light);
}

void ProtocolGame::parseCreatureOutfit(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // The length of an outfit depends on the features in force, so it can't be skipped by a fixed
    // size; it is read even when the creature turns out to be unknown. Passing false also reads
    // the parts after the look, such as the mount.
    const Outfit outfit = readOutfit(msg, false);
    if(const CreaturePtr creature = knownCreature(id, "ProtocolGame::parseCreatureOutfit"))
        creature->setOutfit(outfit);
}

void ProtocolGame::parseCreatureSpeed(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // From protocol 1059 the base speed precedes the current one: 1058 sends two bytes after the
    // id, 1059 sends four.
    const bool withBase = sessionProtocolVersion() >= 1059;
    // The 0 is only a filler for older protocols and never reaches the creature, as setBaseSpeed
    // is called under the same condition.
    const uint16_t baseSpeed = withBase ? msg->getU16() : 0;
    const uint16_t speed = msg->getU16();
    const CreaturePtr creature = g_map.getCreatureById(id);
    if(!creature)
        return;
    creature->setSpeed(g_map, speed);
    // Changing the speed may run a script that ends the session, so this stands before the second
    // setter.
    stopIfSessionEnded();
    if(withBase)
        creature->setBaseSpeed(baseSpeed);
}

void ProtocolGame::parseCreatureSkulls(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t skull = msg->getU8();
    if(const CreaturePtr creature = knownCreature(id, "ProtocolGame::parseCreatureSkulls"))
        creature->setSkull(skull);
}

void ProtocolGame::parseCreatureShields(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t shield = msg->getU8();
    if(const CreaturePtr creature = knownCreature(id, "ProtocolGame::parseCreatureShields"))
        creature->setShield(shield);
}

void ProtocolGame::parseCreatureUnpass(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const uint8_t unpass = msg->getU8();
    // The byte says the creature blocks, so it is inverted: 0 makes it passable, any other value
    // does not.
    if(const CreaturePtr creature = knownCreature(id, "ProtocolGame::parseCreatureUnpass"))
        creature->setPassable(unpass == 0);
}
