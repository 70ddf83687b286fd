#pragma once

#include "autowalkstate.h"
#include "awarerange.h"
#include "item.h"
#include "player.h"
#include "position.h"
#include "sessionstate.h"

#include <framework/core/scheduledevent.h>

#include <array>
#include <cstdint>
#include <list>
#include <string>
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
    bool hasSight(const AwareRange& range, const Position& position);

    // No step may start for `millis` from now (an earlier, longer lock stays).
    void lockWalk(int millis);
    void unlockWalk() { m_walkLockExpiry = 0; }
    bool isWalkLocked() const;
    int64_t getWalkLockExpiry() const { return m_walkLockExpiry; }

    // Walking (localplayerwalking.cpp). Steps the user asks for start at once
    // as predictions (pre-walks); the server's moves confirm or replace them.
    bool isPreWalking() override { return !m_preWalks.empty(); }
    // latest: where the queued steps end; else the origin of the last one.
    // The player's position when too few steps are queued.
    Position getPrewalkingPosition(bool latest = false) override;
    bool isServerWalking() override { return m_serverWalking; }
    // A server move of the player: confirms predictions or replaces them.
    void walk(WorldMap& map, const Position& oldPos, const Position& newPos) override;
    void stopWalk() override;
    void updateWalkOffset(uint8_t totalPixelsWalked, bool inNextFrame = false) override;
    void updateWalk(WorldMap& map) override;
    void onPositionChange(const Position& newPos, const Position& oldPos) override;

    // Whether a new step may start now (the direction is not used).
    bool canWalk(const WorldMap& map, Qln::Direction direction, bool ignoreLock = false);
    void preWalk(WorldMap& map, Qln::Direction direction);
    // Takes a running auto-walk up again after a refused step; false when
    // no retry is left.
    using AutoWalkRetry = bool (*)(const LocalPlayerPtr& player);
    // The server refused a step: the whole prediction goes. Unless retry
    // takes the auto-walk up again, the player faces the direction and
    // scripts hear "onCancelWalk".
    void cancelWalk(WorldMap& map, Qln::Direction direction = Qln::InvalidDirection, AutoWalkRetry retry = nullptr);
    // The server refused the step towards the position: the prediction goes
    // from there on, all of it (as cancelWalk) when it is the first step.
    // False when no predicted step goes there.
    bool predictiveCancelWalk(WorldMap& map, const Position& position, int32_t walkId, Qln::Direction direction,
                              AutoWalkRetry retry = nullptr);
    // Whether a predicted step goes to the position.
    bool hasPreWalkTo(const Position& position) const;

    // The auto-walk the game runs; the player ends it on arrival.
    AutoWalkState& autoWalkState() { return m_autoWalk; }
    void stopAutoWalk();
    void cancelAutoWalkRetry();
    bool isAutoWalking() const { return m_autoWalk.destination.isValid(); }
    const Position& getAutoWalkDestination() const { return m_autoWalk.destination; }
    uint64_t getAutoWalkId() const { return m_autoWalk.searchId; }
    void startServerWalking() { m_serverWalking = true; }
    void finishServerWalking() { m_serverWalking = false; }
    // Seven lines, rows y - 3 to y + 3, each cell followed by a tab.
    std::string dumpWalkMatrix() const;

    int32_t getStates() const { return m_states; }
    // 0 for a skill number past the vectors' end.
    int32_t getSkillLevel(uint8_t skill) const { return skillEntry(m_skillsLevel, skill); }
    int32_t getSkillBaseLevel(uint8_t skill) const { return skillEntry(m_skillsBaseLevel, skill); }
    int32_t getSkillLevelPercent(uint8_t skill) const { return skillEntry(m_skillsLevelPercent, skill); }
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
    void terminateWalk() override;

    void cancelServerWalkEnd();
    void moveWalkMatrix(const Position& centre);
    LocalPlayerPtr selfPlayer() { return LocalPlayerPtr(this); }

    static int32_t skillEntry(const std::vector<int32_t>& values, int skill);
    // Stores a changed value and raises (value, old value); false when unchanged.
    bool setStat(double& stored, double value, const char* event);
    // The same for a pair: (first, second, old first, old second).
    bool setStats(double& first, double firstValue, double& second, double secondValue, const char* event);
    void growSkills(uint8_t skill);

    // Walking state (local player walking).
    AutoWalkState m_autoWalk;
    ScheduledEventPtr m_serverWalkEndEvent;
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

// True without a local player, else whether it has sight of the position:
// texts and creature information over the map show only there.
inline bool localPlayerSees(const AwareRange& range, const Position& position)
{
    const LocalPlayerPtr& player = g_session.localPlayer;
    return !player || player->hasSight(range, position);
}
