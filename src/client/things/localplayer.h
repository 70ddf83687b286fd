#pragma once

#include "item.h"
#include "player.h"
#include "position.h"

#include <framework/core/scheduledevent.h>

#include <array>
#include <cstdint>
#include <list>
#include <vector>

class LocalPlayer;
using LocalPlayerPtr = stdext::shared_object_ptr<LocalPlayer>;

// The character the user plays: its statistics, skills, inventory and states
// as the server sends them, each change told to scripts through a field of
// its Lua table ("onHealthChange", "onSkillChange", ...). The doubles start
// at -1 (not received yet), so the first value from the server is a change.
class LocalPlayer : public Player
{
public:
    static constexpr int InventorySlots = 16;
    static constexpr int WalkMatrixSize = 49;

    LocalPlayer();
    ~LocalPlayer() override;

    bool isLocalPlayer() override { return true; }

    void setStates(int32_t states);
    // Skill numbers at or past the vectors' end grow all three vectors first.
    void setSkill(uint8_t skill, int32_t level, int32_t levelPercent);
    void setBaseSkill(uint8_t skill, int32_t baseLevel);
    // A health of 0 ends a pre-walk and locks walking for 200 ms.
    void setHealth(double health, double maxHealth);
    void setFreeCapacity(double freeCapacity);
    void setTotalCapacity(double totalCapacity);
    void setExperience(double experience);
    void setLevel(double level, double levelPercent);
    void setMana(double mana, double maxMana);
    void setMagicLevel(double magicLevel, double magicLevelPercent);
    void setBaseMagicLevel(double baseMagicLevel);
    void setSoul(double soul);
    void setStamina(double stamina);
    void setRegenerationTime(double regenerationTime);
    void setOfflineTrainingTime(double offlineTrainingTime);
    void setVocation(int32_t vocation);
    void setPremium(bool premium);
    void setBlessings(int32_t blessings);
    void setSpells(const std::vector<int32_t>& spells);
    // Items are compared by identity; a slot outside 0..15 is logged and ignored.
    void setInventoryItem(int slot, const ItemPtr& item);
    void setKnown(bool known) { m_known = known; }

    // All bits of `state` set.
    bool hasState(int32_t state) const { return (m_states & state) == state; }
    // Same floor, and within the aware range less one on each axis.
    bool hasSight(const Position& position);

    // No step may start for `millis` from now (an earlier, longer lock stays).
    void lockWalk(int millis);
    void unlockWalk() { m_walkLockExpiry = 0; }
    bool isWalkLocked() const;
    int64_t getWalkLockExpiry() const { return m_walkLockExpiry; }

    int32_t getStates() const { return m_states; }
    // 0 for a skill number past the vectors' end.
    int32_t getSkillLevel(int skill) const { return skillEntry(m_skillsLevel, skill); }
    int32_t getSkillBaseLevel(int skill) const { return skillEntry(m_skillsBaseLevel, skill); }
    int32_t getSkillLevelPercent(int skill) const { return skillEntry(m_skillsLevelPercent, skill); }
    std::size_t getSkillCount() const { return m_skillsLevel.size(); }
    double getHealth() const { return m_health; }
    double getMaxHealth() const { return m_maxHealth; }
    double getFreeCapacity() const { return m_freeCapacity; }
    double getTotalCapacity() const { return m_totalCapacity; }
    double getExperience() const { return m_experience; }
    double getLevel() const { return m_level; }
    double getLevelPercent() const { return m_levelPercent; }
    double getMana() const { return m_mana; }
    // The larger of mana and max mana.
    double getMaxMana() const { return m_mana > m_maxMana ? m_mana : m_maxMana; }
    double getMagicLevel() const { return m_magicLevel; }
    double getMagicLevelPercent() const { return m_magicLevelPercent; }
    double getBaseMagicLevel() const { return m_baseMagicLevel; }
    double getSoul() const { return m_soul; }
    double getStamina() const { return m_stamina; }
    double getRegenerationTime() const { return m_regenerationTime; }
    double getOfflineTrainingTime() const { return m_offlineTrainingTime; }
    int32_t getVocation() const { return m_vocation; }
    int32_t getBlessings() const { return m_blessings; }
    bool isPremium() const { return m_premium; }
    bool isKnown() const { return m_known; }
    const std::vector<int32_t>& getSpells() const { return m_spells; }
    // Null for an empty slot or a slot outside 0..15.
    ItemPtr getInventoryItem(int slot) const;

protected:
    static int32_t skillEntry(const std::vector<int32_t>& values, int skill);
    // Stores a changed value and raises (value, old value); false when unchanged.
    bool setStat(double& stored, double value, const char* event);
    // The same for a pair: (first, second, old first, old second).
    bool setStats(double& first, double firstValue, double& second, double secondValue, const char* event);
    void growSkills(uint8_t skill);

    // Walking state (local player walking).
    Position m_autoWalkDestination;
    Position m_autoWalkPathEnd;
    int32_t m_autoWalkRetries = 0;
    uint64_t m_autoWalkId = 0;
    ScheduledEventPtr m_serverWalkEndEvent;
    ScheduledEventPtr m_autoWalkRetryEvent;
    int64_t m_walkLockExpiry = 0; // clock milliseconds, 0 unlocked
    std::list<Position> m_preWalks;
    bool m_serverWalking = false;
    bool m_preWalkStepDone = false;
    Position m_walkMatrixCentre;
    std::array<int32_t, WalkMatrixSize> m_walkMatrix{};
    int32_t m_lastWalkId = 0;

    bool m_premium = false;
    bool m_known = false;
    std::array<ItemPtr, InventorySlots> m_inventoryItems;
    std::vector<int32_t> m_skillsLevel = std::vector<int32_t>(15, 0);
    std::vector<int32_t> m_skillsBaseLevel = std::vector<int32_t>(15, 0);
    std::vector<int32_t> m_skillsLevelPercent = std::vector<int32_t>(15, 0);
    std::vector<int32_t> m_spells;
    int32_t m_states = 0;
    int32_t m_vocation = 0;
    int32_t m_blessings = 0;
    double m_health = -1;
    double m_maxHealth = -1;
    double m_freeCapacity = -1;
    double m_totalCapacity = -1;
    double m_experience = -1;
    double m_level = -1;
    double m_levelPercent = -1;
    double m_mana = -1;
    double m_maxMana = -1;
    double m_magicLevel = -1;
    double m_magicLevelPercent = -1;
    double m_baseMagicLevel = -1;
    double m_soul = -1;
    double m_stamina = -1;
    double m_regenerationTime = -1;
    double m_offlineTrainingTime = -1;
};
