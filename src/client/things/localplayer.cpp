/*
 * Holds the player's statistics, skills and inventory and turns updates of them into script
 * events. The setters compare with the stored value, return if nothing changed, store the new
 * value and then raise a named event. Storing comes before raising, so a handler that reads the
 * player back sees the new state. The double-valued statistics share setStat and setStats for
 * this, and setHealth also uses the walk lock, which is kept as a clock time.
 */
#include "localplayer.h"
#include "scriptevents.h"

#include <framework/core/clock.h>
#include <framework/core/logger.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace {

// A NaN never counts as a change; a stored NaN gives way to any number.
bool changed(double value, double old) { return !std::isnan(value) && (std::isnan(old) || value != old); }

} // namespace

LocalPlayer::LocalPlayer() { m_baseSpeed = -1; }

LocalPlayer::~LocalPlayer() = default;

int32_t LocalPlayer::skillEntry(const std::vector<int32_t>& values, int skill)
{
    if(skill < 0 || static_cast<std::size_t>(skill) >= values.size())
        return 0;
    return values[static_cast<std::size_t>(skill)];
}

// The three vectors grow together, so testing one is enough. Skill 15 on the initial 15 entries
// grows each to 16, filled with 0.
void LocalPlayer::growSkills(uint8_t skill)
{
    if(skill < m_skillsLevel.size())
        return;
    const std::size_t size = std::size_t(skill) + 1;
    m_skillsLevel.resize(size, 0);
    m_skillsBaseLevel.resize(size, 0);
    m_skillsLevelPercent.resize(size, 0);
}

bool LocalPlayer::setStat(double& stored, double value, const char* event)
{
    if(!changed(value, stored))
        return false;
    const double old = stored;
    stored = value;
    raiseObjectEvent(*this, event, value, old);
    return true;
}

bool LocalPlayer::setStats(double& first, double firstValue, double& second, double secondValue, const char* event)
{
    // One changed half is enough, and then both are stored: health 80 of 100 going to 80 of 120
    // raises one event with 80, 120, 80, 100.
    if(!changed(firstValue, first) && !changed(secondValue, second))
        return false;
    const double oldFirst = first;
    const double oldSecond = second;
    first = firstValue;
    second = secondValue;
    raiseObjectEvent(*this, event, firstValue, secondValue, oldFirst, oldSecond);
    return true;
}

void LocalPlayer::setStates(int32_t states)
{
    if(states == m_states)
        return;
    const int32_t old = m_states;
    m_states = states;
    raiseObjectEvent(*this, "onStatesChange", states, old);
}

void LocalPlayer::setSkill(uint8_t skill, int32_t level, int32_t levelPercent)
{
    // Growing must come before the reads below, which index the vectors unchecked. New entries are
    // 0, so setting 0 and 0 on a new skill grows the vectors but raises no event.
    growSkills(skill);
    const int32_t oldLevel = m_skillsLevel[skill];
    const int32_t oldPercent = m_skillsLevelPercent[skill];
    if(level == oldLevel && levelPercent == oldPercent)
        return;
    m_skillsLevel[skill] = level;
    m_skillsLevelPercent[skill] = levelPercent;
    raiseObjectEvent(*this, "onSkillChange", int(skill), level, levelPercent, oldLevel, oldPercent);
}

void LocalPlayer::setBaseSkill(uint8_t skill, int32_t baseLevel)
{
    growSkills(skill);
    const int32_t old = m_skillsBaseLevel[skill];
    if(baseLevel == old)
        return;
    m_skillsBaseLevel[skill] = baseLevel;
    raiseObjectEvent(*this, "onBaseSkillChange", int(skill), baseLevel, old);
}

void LocalPlayer::setHealth(double health, double maxHealth)
{
    // setStats runs first, so onHealthChange is raised before the walk stops. A repeated 0 with
    // the same maximum changes nothing and does not extend the lock, but 0 of 100 becoming 0 of
    // 120 locks again.
    if(!setStats(m_health, health, m_maxHealth, maxHealth, "onHealthChange") || health != 0)
        return;
    if(isPreWalking())
        stopWalk();
    lockWalk(200);
}

void LocalPlayer::setFreeCapacity(double freeCapacity)
{
    setStat(m_freeCapacity, freeCapacity, "onFreeCapacityChange");
}

void LocalPlayer::setTotalCapacity(double totalCapacity)
{
    setStat(m_totalCapacity, totalCapacity, "onTotalCapacityChange");
}

void LocalPlayer::setExperience(double experience) { setStat(m_experience, experience, "onExperienceChange"); }

void LocalPlayer::setLevel(double level, double levelPercent)
{
    setStats(m_level, level, m_levelPercent, levelPercent, "onLevelChange");
}

void LocalPlayer::setMana(double mana, double maxMana) { setStats(m_mana, mana, m_maxMana, maxMana, "onManaChange"); }

void LocalPlayer::setMagicLevel(double magicLevel, double magicLevelPercent)
{
    setStats(m_magicLevel, magicLevel, m_magicLevelPercent, magicLevelPercent, "onMagicLevelChange");
}

void LocalPlayer::setBaseMagicLevel(double baseMagicLevel)
{
    setStat(m_baseMagicLevel, baseMagicLevel, "onBaseMagicLevelChange");
}

void LocalPlayer::setSoul(double soul) { setStat(m_soul, soul, "onSoulChange"); }

void LocalPlayer::setStamina(double stamina) { setStat(m_stamina, stamina, "onStaminaChange"); }

void LocalPlayer::setRegenerationTime(double regenerationTime)
{
    setStat(m_regenerationTime, regenerationTime, "onRegenerationChange");
}

void LocalPlayer::setOfflineTrainingTime(double offlineTrainingTime)
{
    setStat(m_offlineTrainingTime, offlineTrainingTime, "onOfflineTrainingChange");
}

void LocalPlayer::setVocation(int32_t vocation)
{
    // The field starts at 0, so a first vocation of 0 raises no event, unlike the statistics that
    // start at -1.
    if(vocation == m_vocation)
        return;
    const int32_t old = m_vocation;
    m_vocation = vocation;
    raiseObjectEvent(*this, "onVocationChange", vocation, old);
}

void LocalPlayer::setPremium(bool premium)
{
    if(premium == m_premium)
        return;
    m_premium = premium;
    raiseObjectEvent(*this, "onPremiumChange", premium);
}

void LocalPlayer::setBlessings(int32_t blessings)
{
    if(blessings == m_blessings)
        return;
    const int32_t old = m_blessings;
    m_blessings = blessings;
    raiseObjectEvent(*this, "onBlessingsChange", blessings, old);
}

void LocalPlayer::setSpells(const std::vector<int32_t>& spells)
{
    if(spells == m_spells)
        return;
    // A full copy, since the event passes the old list after the member has been replaced.
    const std::vector<int32_t> old = m_spells;
    m_spells = spells;
    raiseObjectEvent(*this, "onSpellsChange", spells, old);
}

void LocalPlayer::setInventoryItem(int slot, const ItemPtr& item)
{
    if(slot < 0 || slot >= InventorySlots) {
        g_logger.logFunc(Fw::LogError, "invalid slot", "LocalPlayer::setInventoryItem");
        return;
    }
    ItemPtr& stored = m_inventoryItems[static_cast<std::size_t>(slot)];
    if(item == stored)
        return;
    // Holds a reference to the replaced item, so it lives until the event has been raised. A null
    // item empties the slot.
    const ItemPtr old = stored;
    stored = item;
    raiseObjectEvent(*this, "onInventoryChange", slot, item, old);
}

ItemPtr LocalPlayer::getInventoryItem(int slot) const
{
    if(slot < 0 || slot >= InventorySlots)
        return nullptr;
    return m_inventoryItems[static_cast<std::size_t>(slot)];
}

bool LocalPlayer::hasSight(const AwareRange& range, const Position& position)
{
    const Position own = getPosition();
    if(position.z != own.z)
        return false;
    // Widened to 64 bits so that far-apart coordinates cannot overflow the subtraction. A
    // range.left of 8 allows up to 7 tiles both west and east.
    return std::llabs(int64_t(position.x) - own.x) <= range.left - 1 &&
           std::llabs(int64_t(position.y) - own.y) <= range.top - 1;
}

// At clock 1000, a lock until 1500 outlasts a new one of 200 ms, as the later of 1500 and 1200 is
// kept.
void LocalPlayer::lockWalk(int millis)
{
    // In 64 bits, as the clock runs: a 32-bit sum wraps after 24.8 days.
    m_walkLockExpiry = std::max(m_walkLockExpiry, g_clock.millis() + millis);
}

// The lock ends at the expiry millisecond itself; 0 means unlocked, whatever the clock says.
bool LocalPlayer::isWalkLocked() const { return m_walkLockExpiry != 0 && g_clock.millis() < m_walkLockExpiry; }
