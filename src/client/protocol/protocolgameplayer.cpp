/*
 * Turns the server's messages about the own character, cooldowns, channels and VIP entries into
 * setter calls on m_localPlayer, calls on m_responses or game events. Feature flags and the
 * protocol version decide which fields are on the wire and how wide they are, so the reads must
 * keep exactly this order. Fields without a use are still read, since the next field would
 * otherwise start at the wrong byte. Stats and skills share some values: with NewLayout the magic
 * level and total capacity come with the skills message instead of the stats message.
 */
#include "protocolgame.h"
#include "protocolgamechecks.h"
#include "protocolversion.h"

#include <client/things/scriptevents.h>
#include <client/map/map.h>
#include <client/things/featureset.h>

#include <framework/core/logger.h>

#include <vector>

// The own character's data and the session rows that only hand values to
// the responses. Every field is read before the local player is looked at, so a
// message for a missing one stays in step.

namespace {

using protocolchecks::logNoLocalPlayer;

// Takes four bytes from the message when wide is set and two otherwise. Both results become
// uint32_t, so callers choose the width by a feature flag and need no second path.
uint32_t readU16OrU32(const InputMessagePtr& msg, bool wide) { return wide ? msg->getU32() : msg->getU16(); }

// The first eight skills carry a progress percent on the wire. Skills 8 to 13 exist only with
// AdditionalSkills and carry levels alone.
constexpr int BasicSkillCount = 8;
constexpr int AllSkillCount = 14;

} // namespace

// Binds each server opcode to its handler. Opcode 212 has two meanings, which its handler tells
// apart by NewLayout.
void ProtocolGame::addPlayerOpcodes(OpcodeTable& table)
{
    table.handle(11, &ProtocolGame::parseGMActions);
    table.handle(40, &ProtocolGame::parseDeath);
    table.handle(148, &ProtocolGame::parsePlayerHelpers);
    table.handle(156, &ProtocolGame::parseBlessings);
    table.handle(159, &ProtocolGame::parsePlayerBasicData);
    table.handle(160, &ProtocolGame::parsePlayerStats);
    table.handle(161, &ProtocolGame::parsePlayerSkills);
    table.handle(164, &ProtocolGame::parseSpellCooldown);
    table.handle(165, &ProtocolGame::parseSpellGroupCooldown);
    table.handle(166, &ProtocolGame::parseMultiUseCooldown);
    table.handle(167, &ProtocolGame::parsePlayerModes);
    table.handle(174, &ProtocolGame::parseRuleViolationChannel);
    table.handle(177, &ProtocolGame::parseRuleViolationLock);
    table.handle(179, &ProtocolGame::parseCloseChannel);
    table.handle(183, &ProtocolGame::parseUnjustifiedPoints);
    table.handle(184, &ProtocolGame::parseOpenPvpSituations);
    table.handle(211, &ProtocolGame::parseVipState);
    table.handle(212, &ProtocolGame::parseVipGroupsOrLogout);
    table.handle(220, &ProtocolGame::parseTutorialHint);
}

void ProtocolGame::parseGMActions(const InputMessagePtr& msg)
{
    const int version = sessionProtocolVersion();
    // The length is not on the wire and follows from the version alone: 860 reads 20 bytes, 845
    // reads 23 and 830 reads 32. A wrong count would shift whatever follows in the message.
    const int count = version >= 850 ? 20 : version >= 840 ? 23 : 32;
    std::vector<uint8_t> actions;
    actions.reserve(count);
    for(int i = 0; i < count; ++i)
        actions.push_back(msg->getU8());
    m_responses->processGMActions(actions);
}

void ProtocolGame::parseDeath(const InputMessagePtr& msg)
{
    int deathType = 0;
    // 100 is reported whenever the server sends no penalty byte.
    int penalty = 100;
    if(g_features.has(feature::DeathType))
        deathType = msg->getU8();
    // The penalty byte follows only a death type of 0. With a type of 1 nothing more is read for
    // it and the penalty stays 100. Without DeathType the type is 0, so DeathPenalty alone
    // decides.
    if(g_features.has(feature::DeathPenalty) && deathType == 0)
        penalty = msg->getU8();
    if(g_features.has(feature::NewLayout))
        msg->getU8();
    m_responses->processDeath(deathType, penalty);
}

void ProtocolGame::parsePlayerHelpers(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    const int helpers = msg->getU16();
    // The id only decides whether the response runs. A creature the map does not know is passed
    // over without a log entry, after both fields have been read.
    if(g_map.getCreatureById(id))
        m_responses->processPlayerHelpers(helpers);
}

void ProtocolGame::parseBlessings(const InputMessagePtr& msg)
{
    const int blessings = msg->getU16();
    if(g_features.has(feature::NewLayout))
        msg->getU8();
    // Checked after the NewLayout byte has been taken, so the early return leaves nothing of this
    // message unread.
    if(!m_localPlayer) {
        logNoLocalPlayer("ProtocolGame::parseBlessings");
        return;
    }
    m_localPlayer->setBlessings(blessings);
}

void ProtocolGame::parsePlayerBasicData(const InputMessagePtr& msg)
{
    const bool premium = msg->getU8() != 0;
    if(g_features.has(feature::PremiumExpiry))
        msg->getU32();
    const int vocation = msg->getU8();
    if(g_features.has(feature::VocationExtra))
        msg->getU8();
    const uint16_t spellCount = msg->getU16();
    std::vector<int32_t> spells;
    // The count comes from the wire, so the reserve goes through reservable with the size of one
    // entry, a single byte. The loop below still reads the full count.
    spells.reserve(protocolchecks::reservable(msg, spellCount, 1));
    for(uint16_t i = 0; i < spellCount; ++i)
        spells.push_back(msg->getU8());

    if(!m_localPlayer) {
        logNoLocalPlayer("ProtocolGame::parsePlayerBasicData");
        return;
    }
    m_localPlayer->setPremium(premium);
    // A setter can raise an event that ends the session, and the next setter must not run after
    // that. The last setter needs no check because nothing follows it.
    stopIfSessionEnded();
    m_localPlayer->setVocation(vocation);
    stopIfSessionEnded();
    m_localPlayer->setSpells(spells);
}

// Reads the whole stats block into locals first and applies it afterwards, so the layout branches
// stay apart from the events the setters raise. Fields missing in the current layout get a default
// here: 0, or a related value that was sent.
void ProtocolGame::parsePlayerStats(const InputMessagePtr& msg)
{
    const bool newLayout = g_features.has(feature::NewLayout);
    const bool wideHealth = g_features.has(feature::U32Health);
    const double health = readU16OrU32(msg, wideHealth);
    const double maxHealth = readU16OrU32(msg, wideHealth);
    // Capacity travels in hundredths: a raw 40000 becomes 400.0.
    const double freeCapacity = readU16OrU32(msg, g_features.has(feature::U32FreeCapacity)) / 100.0;
    // Stands in for the total when the server does not send one.
    double totalCapacity = freeCapacity;
    if(g_features.has(feature::TotalCapacity) && !newLayout)
        totalCapacity = msg->getU32() / 100.0;
    // A 64-bit experience is converted to double, which holds whole numbers exactly up to 2^53.
    const double experience = g_features.has(feature::U64Experience) ? static_cast<double>(msg->getU64()) : msg->getU32();
    const double level = readU16OrU32(msg, g_features.has(feature::U32Level));
    const double levelPercent = msg->getU8();
    if(g_features.has(feature::StatsBlock)) {
        // Nothing in this block is kept, but its size depends on the version. Above 1096 it is
        // five u16 values, or four with NewLayout; up to 1096 it is one encoded double.
        if(sessionProtocolVersion() > 1096) {
            msg->getU16();
            if(!newLayout)
                msg->getU16();
            msg->getU16();
            msg->getU16();
            msg->getU16();
        } else
            msg->getDouble();
    }
    // Mana uses the same width flag as health; there is no separate one.
    const double mana = readU16OrU32(msg, wideHealth);
    const double maxMana = readU16OrU32(msg, wideHealth);
    double magicLevel = 0;
    double baseMagicLevel = 0;
    double magicLevelPercent = 0;
    // With NewLayout these three values are absent here. The zeros are never applied, because the
    // setters further down are under the same condition.
    if(!newLayout) {
        magicLevel = g_features.has(feature::U16MagicLevel) ? msg->getU16() : msg->getU8();
        // Without BaseSkills the base level equals the magic level, so no bonus shows up between
        // the two.
        baseMagicLevel = g_features.has(feature::BaseSkills) ? msg->getU8() : magicLevel;
        magicLevelPercent = msg->getU8();
    }
    const double soul = g_features.has(feature::U16Soul) ? msg->getU16() : msg->getU8();
    const double stamina = g_features.has(feature::Stamina) ? msg->getU16() : 0;
    const double baseSpeed = g_features.has(feature::BaseSkills) ? msg->getU16() : 0;
    const double regeneration = g_features.has(feature::RegenerationTime) ? msg->getU16() : 0;
    double offlineTraining = 0;
    if(g_features.has(feature::OfflineTraining)) {
        offlineTraining = msg->getU16();
        // From 1097 on, three more bytes follow the offline training time. They have to be taken
        // even though nothing uses them.
        if(sessionProtocolVersion() >= 1097) {
            msg->getU16();
            msg->getU8();
        }
    }

    if(!m_localPlayer) {
        logNoLocalPlayer("ProtocolGame::parsePlayerStats");
        return;
    }
    // Each setter may raise an event: the check follows it.
    LocalPlayer& player = *m_localPlayer;
    player.setHealth(health, maxHealth);
    stopIfSessionEnded();
    player.setFreeCapacity(freeCapacity);
    stopIfSessionEnded();
    // Skipped with NewLayout, where parsePlayerSkills sets the total; setting it here would
    // overwrite that value with the free capacity.
    if(!newLayout) {
        player.setTotalCapacity(totalCapacity);
        stopIfSessionEnded();
    }
    player.setExperience(experience);
    stopIfSessionEnded();
    player.setLevel(level, levelPercent);
    stopIfSessionEnded();
    player.setMana(mana, maxMana);
    stopIfSessionEnded();
    // The same split as for capacity: with NewLayout the magic levels belong to parsePlayerSkills,
    // and the zeros read here must not reach the player.
    if(!newLayout) {
        player.setMagicLevel(magicLevel, magicLevelPercent);
        stopIfSessionEnded();
        player.setBaseMagicLevel(baseMagicLevel);
        stopIfSessionEnded();
    }
    player.setStamina(stamina);
    stopIfSessionEnded();
    player.setSoul(soul);
    stopIfSessionEnded();
    player.setBaseSpeed(baseSpeed);
    stopIfSessionEnded();
    player.setRegenerationTime(regeneration);
    stopIfSessionEnded();
    player.setOfflineTrainingTime(offlineTraining);
}

// Unlike the stats handler this one mixes reading and applying. The player pointer is copied once
// at the start, so all rows go to the same player even if an event changes m_localPlayer on the
// way.
void ProtocolGame::parsePlayerSkills(const InputMessagePtr& msg)
{
    const bool newLayout = g_features.has(feature::NewLayout);
    // Each value applies as it is read; without a local player the rest is only read.
    const LocalPlayerPtr local = m_localPlayer;
    if(!local)
        logNoLocalPlayer("ProtocolGame::parsePlayerSkills");

    // Four u16 values come ahead of the skill rows, of which the third is dropped. They replace
    // the magic level fields that the stats message lacks in this layout.
    if(newLayout) {
        const double magicLevel = msg->getU16();
        const double baseMagicLevel = msg->getU16();
        msg->getU16();
        const double percent = msg->getU16();
        if(local) {
            local->setMagicLevel(magicLevel, percent);
            stopIfSessionEnded();
            local->setBaseMagicLevel(baseMagicLevel);
            stopIfSessionEnded();
        }
    }

    const int count = g_features.has(feature::AdditionalSkills) ? AllSkillCount : BasicSkillCount;
    for(int skill = 0; skill < count; ++skill) {
        const int level = g_features.has(feature::U16Skills) ? msg->getU16() : msg->getU8();
        // Without BaseSkills there is no base value on the wire, and the base equals the level.
        int baseLevel = level;
        if(g_features.has(feature::BaseSkills))
            baseLevel = g_features.has(feature::U16BaseSkills) ? msg->getU16() : msg->getU8();
        int percent = 0;
        // Progress exists for skills 0 to 7 only. With NewLayout it is the second of two u16
        // values, otherwise a single byte. Skill 8 therefore reads its level, and its base level
        // if BaseSkills is on, and reports 0 percent.
        if(skill < BasicSkillCount) {
            if(newLayout) {
                msg->getU16();
                percent = msg->getU16();
            } else
                percent = msg->getU8();
        }
        if(local) {
            local->setSkill(static_cast<uint8_t>(skill), level, percent);
            stopIfSessionEnded();
            local->setBaseSkill(static_cast<uint8_t>(skill), baseLevel);
            stopIfSessionEnded();
        }
    }

    // Two u32 values close the message in this layout, and the first is the total capacity.
    // Nothing is read or set after it, so no session check follows.
    if(newLayout) {
        const double totalCapacity = msg->getU32();
        msg->getU32();
        if(local)
            local->setTotalCapacity(totalCapacity);
    }
}

void ProtocolGame::parseSpellCooldown(const InputMessagePtr& msg)
{
    const int spellId = msg->getU8();
    const uint32_t delay = msg->getU32();
    // Goes straight to the scripts; neither the player nor m_responses keeps the cooldown.
    raiseGameEvent("onSpellCooldown", spellId, delay);
}

void ProtocolGame::parseSpellGroupCooldown(const InputMessagePtr& msg)
{
    const int groupId = msg->getU8();
    const uint32_t delay = msg->getU32();
    raiseGameEvent("onSpellGroupCooldown", groupId, delay);
}

void ProtocolGame::parseMultiUseCooldown(const InputMessagePtr& msg)
{
    const uint32_t delay = msg->getU32();
    raiseGameEvent("onMultiUseCooldown", delay);
}

void ProtocolGame::parsePlayerModes(const InputMessagePtr& msg)
{
    const int fightMode = msg->getU8();
    const int chaseMode = msg->getU8();
    const bool safeFight = msg->getU8() != 0;
    // Mode 0 is reported when the server has no PvP modes. The order of the fields is the one
    // sendChangeFightModes writes.
    const int pvpMode = g_features.has(feature::PvpMode) ? msg->getU8() : 0;
    m_responses->processPlayerModes(fightMode, chaseMode, safeFight, pvpMode);
}

void ProtocolGame::parseRuleViolationChannel(const InputMessagePtr& msg) { m_responses->processRuleViolationChannel(msg->getU16()); }

// The opcode alone is the message, so nothing is read.
void ProtocolGame::parseRuleViolationLock(const InputMessagePtr&) { m_responses->processRuleViolationLock(); }

void ProtocolGame::parseCloseChannel(const InputMessagePtr& msg) { m_responses->processCloseChannel(msg->getU16()); }

void ProtocolGame::parseUnjustifiedPoints(const InputMessagePtr& msg)
{
    UnjustifiedPoints points;
    points.killsDay = msg->getU8();
    points.killsDayRemaining = msg->getU8();
    points.killsWeek = msg->getU8();
    points.killsWeekRemaining = msg->getU8();
    points.killsMonth = msg->getU8();
    points.killsMonthRemaining = msg->getU8();
    points.skullTime = msg->getU8();
    m_responses->processUnjustifiedPoints(points);
}

void ProtocolGame::parseOpenPvpSituations(const InputMessagePtr& msg) { m_responses->processOpenPvpSituations(msg->getU8()); }

void ProtocolGame::parseVipState(const InputMessagePtr& msg)
{
    const uint32_t id = msg->getU32();
    // Without PendingGame the message ends after the id, and its arrival alone means status 1. The
    // counterpart with status 0 comes through opcode 212.
    const uint32_t status = g_features.has(feature::PendingGame) ? msg->getU8() : 1;
    m_responses->processVipStateChange(id, status);
}

// With NewLayout the opcode carries VIP groups; otherwise it holds one player id whose status
// becomes 0. Reading an id from a groups message would report a state for an unrelated number.
void ProtocolGame::parseVipGroupsOrLogout(const InputMessagePtr& msg)
{
    if(g_features.has(feature::NewLayout)) {
        parseVipGroups(msg);
        return;
    }
    m_responses->processVipStateChange(msg->getU32(), 0);
}

void ProtocolGame::parseVipGroups(const InputMessagePtr& msg)
{
    using namespace messagelayout;
    // Being static, the layout is built once on the first call and reused. The message is walked
    // along it, and no group data reaches the responses.
    static const Layout groups{u8(), repeat(3), u8(), string(), u8(), u8()};
    skip(msg, groups, layoutContext());
}

void ProtocolGame::parseTutorialHint(const InputMessagePtr& msg) { m_responses->processTutorialHint(msg->getU8()); }
