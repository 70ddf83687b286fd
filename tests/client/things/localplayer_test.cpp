/*
 * Checks the local player's own state: the numbers the server sends, skills, inventory, the walk
 * lock and how far it sees. Players come from newLocalPlayer(), which records their change events,
 * and events() returns what was recorded as one line of text, leaving the log empty for the next
 * check. Time is the fixture's clock, moved by hand, so expiry can be checked to the millisecond.
 */
#include "creaturetest.h"

#include <client/map/map.h>
#include <client/things/localplayer.h>

#include <framework/core/eventdispatcher.h>
#include <framework/core/logger.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace creaturetest;

namespace {

// Every change event of the local player goes to the event log.
class LocalPlayerTest : public CreatureTest
{
protected:
    // Events are recorded by name, so one missing from this list would not show up in the expected
    // texts.
    static LocalPlayerPtr newLocalPlayer()
    {
        LocalPlayerPtr player = stdext::make_shared_object<LocalPlayer>();
        record(*player, {"onStatesChange", "onSkillChange", "onBaseSkillChange", "onHealthChange", "onFreeCapacityChange",
                         "onTotalCapacityChange", "onExperienceChange", "onLevelChange", "onManaChange", "onMagicLevelChange",
                         "onBaseMagicLevelChange", "onSoulChange", "onStaminaChange", "onRegenerationChange",
                         "onOfflineTrainingChange", "onVocationChange", "onPremiumChange", "onBlessingsChange",
                         "onSpellsChange", "onInventoryChange"});
        return player;
    }
};

using LocalPlayerStats = LocalPlayerTest;
using LocalPlayerWalkLock = LocalPlayerTest;
using LocalPlayerSight = LocalPlayerTest;

// A row runs its call on a new player. The events text is the complete log in order, so an extra
// event fails the row as much as a missing one.
struct SetterRow
{
    const char* name;
    std::function<void(LocalPlayer&)> call;
    const char* events;
};

} // namespace

TEST_F(LocalPlayerStats, FirstValuesAreChangesAndRepeatsAreSilent)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The values after the new ones are the old ones. Most numbers start at -1, so an experience
    // of 0 is already a change; states, vocation and blessings start at 0, so setStates(0) is
    // silent. A NaN alone reports nothing, but setHealth(nan, 10) is reported because the maximum
    // goes from -1 to 10, and the 5 after it is a change from nan.
    const SetterRow rows[] = {
        {"health", [](LocalPlayer& p) { p.setHealth(150, 150); p.setHealth(150, 150); p.setHealth(150, 160); },
         "onHealthChange(150,150,-1,-1) onHealthChange(150,160,150,150)"},
        {"free capacity", [](LocalPlayer& p) { p.setFreeCapacity(20); p.setFreeCapacity(20); }, "onFreeCapacityChange(20,-1)"},
        {"total capacity", [](LocalPlayer& p) { p.setTotalCapacity(400); }, "onTotalCapacityChange(400,-1)"},
        {"experience", [](LocalPlayer& p) { p.setExperience(0); }, "onExperienceChange(0,-1)"},
        {"level", [](LocalPlayer& p) { p.setLevel(8, 50); p.setLevel(8, 51); },
         "onLevelChange(8,50,-1,-1) onLevelChange(8,51,8,50)"},
        {"mana", [](LocalPlayer& p) { p.setMana(30, 35); }, "onManaChange(30,35,-1,-1)"},
        {"magic level", [](LocalPlayer& p) { p.setMagicLevel(3, 10); }, "onMagicLevelChange(3,10,-1,-1)"},
        {"base magic level", [](LocalPlayer& p) { p.setBaseMagicLevel(2); }, "onBaseMagicLevelChange(2,-1)"},
        {"soul", [](LocalPlayer& p) { p.setSoul(100); }, "onSoulChange(100,-1)"},
        {"stamina", [](LocalPlayer& p) { p.setStamina(2520); }, "onStaminaChange(2520,-1)"},
        {"regeneration", [](LocalPlayer& p) { p.setRegenerationTime(5); }, "onRegenerationChange(5,-1)"},
        {"offline training", [](LocalPlayer& p) { p.setOfflineTrainingTime(60); }, "onOfflineTrainingChange(60,-1)"},
        {"states", [](LocalPlayer& p) { p.setStates(0); p.setStates(6); }, "onStatesChange(6,0)"},
        {"vocation", [](LocalPlayer& p) { p.setVocation(4); p.setVocation(4); }, "onVocationChange(4,0)"},
        {"premium", [](LocalPlayer& p) { p.setPremium(false); p.setPremium(true); }, "onPremiumChange(true)"},
        {"blessings", [](LocalPlayer& p) { p.setBlessings(31); }, "onBlessingsChange(31,0)"},
        {"spells", [](LocalPlayer& p) { p.setSpells({}); p.setSpells({1, 2}); p.setSpells({1, 2}); p.setSpells({1, 3}); },
         "onSpellsChange({1,2},{}) onSpellsChange({1,3},{1,2})"},
        {"NaN is no change", [nan](LocalPlayer& p) { p.setSoul(nan); p.setHealth(nan, -1); }, ""},
        {"NaN, then a number", [nan](LocalPlayer& p) { p.setHealth(nan, 10); p.setHealth(5, 10); },
         "onHealthChange(nan,10,-1,-1) onHealthChange(5,10,nan,10)"},
    };
    for(const SetterRow& row : rows) {
        // Old values are part of the expected text, so no row may inherit a player from the row
        // before.
        LocalPlayerPtr player = newLocalPlayer();
        row.call(*player);
        EXPECT_EQ(events(), row.events) << row.name;
    }

    const LocalPlayerPtr player = newLocalPlayer();
    EXPECT_EQ(player->getBaseSpeed(), -1);
    EXPECT_TRUE(player->isPlayer());
    EXPECT_TRUE(player->isLocalPlayer());
    // Mana above its maximum lifts the maximum: 50 of 40 reads as 50. The next call shows the lift
    // is not kept, as 30 of 40 reads as 40 again.
    player->setMana(50, 40);
    EXPECT_EQ(player->getMaxMana(), 50);
    player->setMana(30, 40);
    EXPECT_EQ(player->getMaxMana(), 40);
    // 6 is the bits 2 and 4. hasState wants every bit it is asked for, so 3 (bits 2 and 1) is
    // false although bit 2 is set.
    player->setStates(6);
    EXPECT_TRUE(player->hasState(2));
    EXPECT_TRUE(player->hasState(6));
    EXPECT_FALSE(player->hasState(3));
    // Empties the log of the events from the calls above, which are not checked here.
    events();
}

TEST_F(LocalPlayerStats, SkillNumbersGrowTheVectors)
{
    const LocalPlayerPtr player = newLocalPlayer();
    EXPECT_EQ(player->getSkillCount(), 15u);
    // Setting skill 20 grows the 15 skills to 21. Reading a number past the end gives 0 rather
    // than failing.
    player->setSkill(20, 5, 0);
    EXPECT_EQ(player->getSkillCount(), 21u);
    EXPECT_EQ(player->getSkillLevel(20), 5);
    EXPECT_EQ(player->getSkillLevel(25), 0);
    EXPECT_EQ(player->getSkillBaseLevel(25), 0);
    EXPECT_EQ(player->getSkillLevelPercent(255), 0);
    // The same values again are silent, while a change of the percent alone, from 0 to 7, is
    // reported.
    player->setSkill(20, 5, 0);
    player->setSkill(20, 5, 7);
    player->setBaseSkill(3, 10);
    player->setBaseSkill(3, 10);
    player->setBaseSkill(30, 0); // grows, but the base level is unchanged
    EXPECT_EQ(player->getSkillCount(), 31u);
    EXPECT_EQ(events(), "onSkillChange(20,5,0,0,0) onSkillChange(20,5,7,5,0) onBaseSkillChange(3,10,0)");
}

TEST_F(LocalPlayerStats, InventorySlotsCompareByIdentity)
{
    const LocalPlayerPtr player = newLocalPlayer();
    const ItemPtr sword = Item::create(Common);
    const ItemPtr twin = Item::create(Common);
    // The names are what the event text shows, which tells two otherwise equal items apart.
    nameObject("sword", sword);
    nameObject("twin", twin);

    std::vector<std::string> errors;
    // The handler holds a reference to the local vector, so it has to be removed before the test
    // ends. That is done ahead of the ASSERT, which could leave the function early.
    g_logger.setOnLog([&errors](Fw::LogLevel level, const std::string& text, int64_t) {
        if(level == Fw::LogError)
            errors.push_back(text);
    });
    player->setInventoryItem(16, sword);
    player->setInventoryItem(-1, sword);
    // Log lines reach the handler through the dispatcher, so the errors are there only after a
    // poll.
    g_dispatcher.poll();
    g_logger.setOnLog(nullptr);
    ASSERT_EQ(errors.size(), 2u);
    for(const std::string& error : errors) {
        EXPECT_NE(error.find("invalid slot"), std::string::npos) << error;
        EXPECT_NE(error.find("LocalPlayer::setInventoryItem"), std::string::npos) << error;
    }
    // A refused slot must not produce a change event.
    EXPECT_EQ(events(), "");

    player->setInventoryItem(3, sword);
    player->setInventoryItem(3, sword);
    player->setInventoryItem(3, twin); // an equal item, another object
    player->setInventoryItem(3, nullptr);
    player->setInventoryItem(3, nullptr);
    EXPECT_EQ(events(), "onInventoryChange(3,sword,nil) onInventoryChange(3,twin,sword) onInventoryChange(3,nil,twin)");
    EXPECT_EQ(player->getInventoryItem(3), nullptr);
    // Reading an invalid slot gives null, while writing one logs an error.
    EXPECT_EQ(player->getInventoryItem(16), nullptr);
}

TEST_F(LocalPlayerWalkLock, KeepsTheLaterExpiry)
{
    const LocalPlayerPtr player = newLocalPlayer();
    EXPECT_FALSE(player->isWalkLocked());
    player->lockWalk(500);
    // A shorter lock must not cut the longer one: the end stays at 500, not 100. At 499 the player
    // is still locked, at 500 it is free.
    player->lockWalk(100);
    advance(499);
    EXPECT_TRUE(player->isWalkLocked());
    advance(1);
    EXPECT_FALSE(player->isWalkLocked());
    player->lockWalk(100);
    player->unlockWalk();
    EXPECT_FALSE(player->isWalkLocked());
    // unlockWalk sets the expiry itself back to 0, so no earlier lock can still count.
    EXPECT_EQ(player->getWalkLockExpiry(), 0);
}

TEST_F(LocalPlayerWalkLock, HoldsPastTheThirtyTwoBitClock)
{
    // 2147484648 ms does not fit a signed 32-bit integer. An expiry kept in one would wrap to a
    // negative number and the lock would seem to be over at once.
    m_clock->setMillis((int64_t(1) << 31) + 1000);
    const LocalPlayerPtr player = newLocalPlayer();
    player->lockWalk(200);
    EXPECT_TRUE(player->isWalkLocked());
    advance(200);
    EXPECT_FALSE(player->isWalkLocked());
}

TEST_F(LocalPlayerWalkLock, DeathLocksWalking)
{
    const LocalPlayerPtr player = newLocalPlayer();
    player->setHealth(150, 150);
    EXPECT_FALSE(player->isWalkLocked());
    // Reaching 0 health locks walking for 200 ms. The lock then ends by time alone, with the
    // health still at 0.
    player->setHealth(0, 150);
    EXPECT_TRUE(player->isWalkLocked());
    advance(200);
    EXPECT_FALSE(player->isWalkLocked());
    events();
}

TEST_F(LocalPlayerSight, AwareRangeLessOneOnTheOwnFloor)
{
    // The sight reaches 10 - 1 = 9 squares in x and 8 - 1 = 7 in y, the same on both sides
    // although the range itself is uneven.
    g_map.setAwareRange(AwareRange{8, 11, 9, 10});
    const LocalPlayerPtr player = newLocalPlayer();
    player->setPosition(Position(100, 100, 7));
    struct Row
    {
        Position position;
        bool sight;
    };
    // 109 and 91 are the last squares seen in x, 110 and 90 the first not seen; in y these are 107
    // and 93, then 108 and 92. The corner (109, 107) is seen, so the area is a rectangle, and
    // another floor is out of sight even right above the player.
    const Row rows[] = {
        {Position(109, 100, 7), true},  {Position(91, 100, 7), true},  {Position(100, 107, 7), true},
        {Position(100, 93, 7), true},   {Position(109, 107, 7), true}, {Position(110, 100, 7), false},
        {Position(90, 100, 7), false},  {Position(100, 108, 7), false}, {Position(100, 92, 7), false},
        {Position(100, 100, 6), false}, {Position(101, 100, 8), false},
    };
    for(const Row& row : rows)
        EXPECT_EQ(player->hasSight(g_map.getAwareRangeValues(), row.position), row.sight) << row.position;
    events();
}
