#pragma once

#include "reportingtogame.h"

#include "client/protocol/worldreadertest.h"

#include <string>
#include <vector>

// A world reader reporting to g_game, whose local player is also g_game's, visible to scripts as
// "player", with the player's own events recorded as "name|arg|...".
class OwnPlayerTest : public ReportingToGame<WorldReaderTest>
{
protected:
    void SetUp() override
    {
        ReportingToGame::SetUp();
        protocol->setGameInitialized();
        GameStateAccess::localPlayer(g_game) = player;
        luaInterface.pushObject(player);
        luaInterface.setGlobal("player");
        runLuaChunk(R"(
            playerEvents = {}
            for _, name in ipairs({'onHealthChange', 'onFreeCapacityChange', 'onTotalCapacityChange',
                    'onExperienceChange', 'onLevelChange', 'onManaChange', 'onMagicLevelChange',
                    'onBaseMagicLevelChange', 'onStaminaChange', 'onSoulChange', 'onBaseSpeedChange',
                    'onRegenerationChange', 'onOfflineTrainingChange', 'onPremiumChange', 'onVocationChange',
                    'onSpellsChange', 'onBlessingsChange', 'onSkillChange', 'onBaseSkillChange',
                    'onInventoryChange'}) do
                player[name] = function(self, ...)
                    local parts = {name}
                    for i = 1, select('#', ...) do parts[#parts + 1] = tostring((select(i, ...))) end
                    playerEvents[#playerEvents + 1] = table.concat(parts, '|')
                end
            end)");
    }
    void TearDown() override
    {
        runLuaChunk("player = nil playerEvents = nil collectgarbage()");
        GameStateAccess::localPlayer(g_game) = nullptr;
        ReportingToGame::TearDown();
    }

    static std::string playerEvents() { return runLuaChunk("return table.concat(playerEvents, ',')"); }
    static void clearPlayerEvents() { runLuaChunk("playerEvents = {}"); }
    // Neither g_game nor the protocol has a local player (a script's protocol while offline).
    void dropLocalPlayer()
    {
        GameStateAccess::localPlayer(g_game) = nullptr;
        ProtocolGameAccess::localPlayer(*protocol) = nullptr;
    }
    void parse(const ServerMessageWriter& w) { protocol->parseMessage(w.message()); }
    static std::vector<std::string> events() { return gameeventlog::events(); }
    // g_game's features become exactly these, at the protocol version.
    static void useFeatures(const std::vector<int>& features, int protocolVersion = 1100)
    {
        g_game.resetFeatures();
        for(int feature : features)
            g_game.enableFeature(feature);
        g_game.setProtocolVersion(protocolVersion);
    }
    // A new local player for the protocol.
    void usePlayer()
    {
        player = stdext::make_shared_object<LocalPlayer>();
        ProtocolGameAccess::localPlayer(*protocol) = player;
    }
    // Parses the commands and a world light after them, which must apply:
    // the commands read exactly their bytes.
    void parseThenLight(ServerMessageWriter w)
    {
        w.opcode(130).u8(9).u8(1);
        parseCleanly(w);
        EXPECT_EQ(g_map.getLight().intensity, 9);
        g_map.setLight(Light{});
    }
    // Parses the commands; they must read the message to its end without a failure.
    void parseCleanly(const ServerMessageWriter& w)
    {
        LogCapture log;
        parseAll(w);
        EXPECT_EQ(log.count("parse message exception"), 0);
    }
};
