/*
 * Logs in to a server playing the "player" scenario and checks that its messages reach both the
 * Lua event fields and the player object. SetUp installs handlers that append a short note to the
 * global list seen, and the test joins the notes into one string, so their order is checked along
 * with their values. TearDown takes handlers and list away before the base class ends the session.
 */
#include "gameserverworldtest.h"

#include "client/support/containerbindings.h"

#include <client/game/game.h>
#include <client/map/map.h>

#include <gtest/gtest.h>

namespace {

// The own character's first messages, followed by a script through the
// classes' event fields.
class PlayerServerTest : public GameServerWorldTest
{
protected:
    void SetUp() override
    {
        GameServerWorldTest::SetUp();
        bindContainerTestFunctions();
        runLuaChunk(R"(
            seen = {}
            local function note(text) seen[#seen + 1] = text end
            function LocalPlayer.onHealthChange(self, health, maxHealth) note('health ' .. health .. ' ' .. maxHealth) end
            function LocalPlayer.onFreeCapacityChange(self, capacity) note('capacity ' .. capacity) end
            function LocalPlayer.onLevelChange(self, level, percent) note('level ' .. level .. ' ' .. percent) end
            function LocalPlayer.onSkillChange(self, skill, level, percent)
                if skill == 7 then note('skill 7 ' .. level .. ' ' .. percent) end
            end
            function LocalPlayer.onInventoryChange(self, slot, item) note('inventory ' .. slot .. ' ' .. item:getId()) end
            function Container.onOpen(self, previous)
                note('open ' .. self:getId() .. ' ' .. self:getName() .. ' ' .. self:getItemsCount() .. ' ' .. tostring(previous))
            end
        )");
    }
    void TearDown() override
    {
        // The handlers write through seen, so they are cleared in the same chunk. One left behind
        // would index nil at its next event, which could come as early as the base teardown.
        runLuaChunk(R"(
            seen = nil Container.onOpen = nil
            for _, name in ipairs({'onHealthChange', 'onFreeCapacityChange', 'onLevelChange', 'onSkillChange',
                                   'onInventoryChange'}) do LocalPlayer[name] = nil end)");
        GameServerWorldTest::TearDown();
    }
};

} // namespace

TEST_F(PlayerServerTest, StatisticsSkillsInventoryAndABackpackReachTheScripts)
{
    GameServer server(1100, {}, "player");
    g_game.loginWorld("123", "pw", "World", "127.0.0.1", server.port(), "Ann", "", "", "");
    ASSERT_EQ(server.waitForRecord("player sent"), "player sent");
    // The record line only tells that the server has sent its messages. Waiting for the light
    // value makes sure the client has handled them up to that point.
    ASSERT_TRUE(pumpUntil([] { return g_map.getLight().intensity == 124; }));

    // An extra, missing or reordered event fails this comparison. The last note reads as container
    // 0, named backpack, holding 2 items, with no previous container.
    EXPECT_EQ(runLuaChunk("return table.concat(seen, ', ')"),
              "health 185 185, capacity 400, level 8 37, skill 7 17 27, inventory 3 105, open 0 backpack 2 nil");
    // Each item is written as id:count@y/z, so 102:25@64/0 is 25 of item 102 in the first slot; z
    // rises with the slot while y stays the same for the container.
    EXPECT_EQ(runLuaChunk(R"(
        local parts = {}
        for _, item in ipairs(gameContainer(0):getItems()) do
            local p = item:getPosition()
            parts[#parts + 1] = item:getId() .. ':' .. item:getCountOrSubType() .. '@' .. p.y .. '/' .. p.z
        end
        return table.concat(parts, ' '))"),
              "102:25@64/0 107:1@64/1");
    const LocalPlayerPtr player = g_game.getLocalPlayer();
    ASSERT_TRUE(player);
    EXPECT_EQ(player->getSoul(), 100);
    EXPECT_EQ(player->getMagicLevel(), 2);
    EXPECT_EQ(player->getSkillBaseLevel(3), 13);
}
