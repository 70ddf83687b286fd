#include "localplayer.h"

#include <client/game/scriptevents.h>
#include <client/map/map.h>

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

void LocalPlayer::growSkills(uint8_t skill)
{
    if(skill < m_skillsLevel.size())
        return;
    const std::size_t size = std::size_t(skill) + 1;
    m_skillsLevel.resize(size, 0);
    m_skillsBaseLevel.resize(size, 0);
    m_skillsLevelPercent.resize(size, 0);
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
    if(!changed(health, m_health) && !changed(maxHealth, m_maxHealth))
        return;
    const double oldHealth = m_health;
    const double oldMaxHealth = m_maxHealth;
    m_health = health;
    m_maxHealth = maxHealth;
    raiseObjectEvent(*this, "onHealthChange", health, maxHealth, oldHealth, oldMaxHealth);

    if(health == 0) {
        if(isPreWalking())
            stopWalk();
        lockWalk(200);
    }
}

void LocalPlayer::setFreeCapacity(double freeCapacity)
{
    if(!changed(freeCapacity, m_freeCapacity))
        return;
    const double old = m_freeCapacity;
    m_freeCapacity = freeCapacity;
    raiseObjectEvent(*this, "onFreeCapacityChange", freeCapacity, old);
}

void LocalPlayer::setTotalCapacity(double totalCapacity)
{
    if(!changed(totalCapacity, m_totalCapacity))
        return;
    const double old = m_totalCapacity;
    m_totalCapacity = totalCapacity;
    raiseObjectEvent(*this, "onTotalCapacityChange", totalCapacity, old);
}

void LocalPlayer::setExperience(double experience)
{
    if(!changed(experience, m_experience))
        return;
    const double old = m_experience;
    m_experience = experience;
    raiseObjectEvent(*this, "onExperienceChange", experience, old);
}

void LocalPlayer::setLevel(double level, double levelPercent)
{
    if(!changed(level, m_level) && !changed(levelPercent, m_levelPercent))
        return;
    const double oldLevel = m_level;
    const double oldPercent = m_levelPercent;
    m_level = level;
    m_levelPercent = levelPercent;
    raiseObjectEvent(*this, "onLevelChange", level, levelPercent, oldLevel, oldPercent);
}

void LocalPlayer::setMana(double mana, double maxMana)
{
    if(!changed(mana, m_mana) && !changed(maxMana, m_maxMana))
        return;
    const double oldMana = m_mana;
    const double oldMaxMana = m_maxMana;
    m_mana = mana;
    m_maxMana = maxMana;
    raiseObjectEvent(*this, "onManaChange", mana, maxMana, oldMana, oldMaxMana);
}

void LocalPlayer::setMagicLevel(double magicLevel, double magicLevelPercent)
{
    if(!changed(magicLevel, m_magicLevel) && !changed(magicLevelPercent, m_magicLevelPercent))
        return;
    const double oldLevel = m_magicLevel;
    const double oldPercent = m_magicLevelPercent;
    m_magicLevel = magicLevel;
    m_magicLevelPercent = magicLevelPercent;
    raiseObjectEvent(*this, "onMagicLevelChange", magicLevel, magicLevelPercent, oldLevel, oldPercent);
}

void LocalPlayer::setBaseMagicLevel(double baseMagicLevel)
{
    if(!changed(baseMagicLevel, m_baseMagicLevel))
        return;
    const double old = m_baseMagicLevel;
    m_baseMagicLevel = baseMagicLevel;
    raiseObjectEvent(*this, "onBaseMagicLevelChange", baseMagicLevel, old);
}

void LocalPlayer::setSoul(double soul)
{
    if(!changed(soul, m_soul))
        return;
    const double old = m_soul;
    m_soul = soul;
    raiseObjectEvent(*this, "onSoulChange", soul, old);
}

void LocalPlayer::setStamina(double stamina)
{
    if(!changed(stamina, m_stamina))
        return;
    const double old = m_stamina;
    m_stamina = stamina;
    raiseObjectEvent(*this, "onStaminaChange", stamina, old);
}

void LocalPlayer::setRegenerationTime(double regenerationTime)
{
    if(!changed(regenerationTime, m_regenerationTime))
        return;
    const double old = m_regenerationTime;
    m_regenerationTime = regenerationTime;
    raiseObjectEvent(*this, "onRegenerationChange", regenerationTime, old);
}

void LocalPlayer::setOfflineTrainingTime(double offlineTrainingTime)
{
    if(!changed(offlineTrainingTime, m_offlineTrainingTime))
        return;
    const double old = m_offlineTrainingTime;
    m_offlineTrainingTime = offlineTrainingTime;
    raiseObjectEvent(*this, "onOfflineTrainingChange", offlineTrainingTime, old);
}

void LocalPlayer::setVocation(int32_t vocation)
{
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

bool LocalPlayer::hasSight(const Position& position)
{
    const Position own = getPosition();
    if(position.z != own.z)
        return false;
    const AwareRange& range = g_map.getAwareRangeValues();
    return std::llabs(int64_t(position.x) - own.x) <= range.left - 1 &&
           std::llabs(int64_t(position.y) - own.y) <= range.top - 1;
}

void LocalPlayer::lockWalk(int millis)
{
    // In 64 bits, as the clock runs: a 32-bit sum wraps after 24.8 days.
    m_walkLockExpiry = std::max(m_walkLockExpiry, g_clock.millis() + millis);
}

bool LocalPlayer::isWalkLocked() const { return m_walkLockExpiry != 0 && g_clock.millis() < m_walkLockExpiry; }
