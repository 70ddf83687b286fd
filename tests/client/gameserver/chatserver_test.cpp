/*
 * Runs the global client against a scripted game server and checks what comes out as Lua events,
 * map state and recorded packets. The handlers from SetUp turn each event into a line of the Lua
 * table heard, and the tests compare the joined lines, so the order counts as well. Client and
 * server must be given the same features before the login, because these decide how messages are
 * laid out. Incoming messages are handled while a test pumps, so results are waited for with
 * pumpUntilTrue.
 */
#include "gameserverworldtest.h"

#include <client/game/game.h>
#include <client/map/map.h>
#include <client/protocol/protocolgame.h>
#include <client/things/animatedtext.h>

#include <framework/core/clock.h>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;

// A script follows what the server says through g_game's and the protocol's events.
class ChatServerTest : public GameServerWorldTest
{
protected:
    void SetUp() override
    {
        GameServerWorldTest::SetUp();
        // The round-trip script calls this as a method of the protocol object, so it has to be
        // bound before that script runs.
        luaInterface.bindClassMemberFunction<ProtocolGame>("sendExtendedOpcode", &ProtocolGame::sendExtendedOpcode);
        runLuaChunk(R"(
            heard = {}
            local function note(text) heard[#heard + 1] = text end
            local function where(pos) return pos and (pos.x .. ',' .. pos.y .. ',' .. pos.z) or 'nowhere' end
            g_game.onTalk = function(name, level, mode, text, channelId, pos)
                note(name .. ' ' .. level .. ' ' .. mode .. ' ' .. text .. ' ' .. channelId .. ' ' .. where(pos))
            end
            g_game.onChannelList = function(channels)
                local parts = {}
                for _, c in ipairs(channels) do parts[#parts + 1] = c[1] .. '=' .. c[2] end
                note('channels ' .. table.concat(parts, ' '))
            end
            g_game.onTextMessage = function(mode, text) note('text ' .. mode .. ' ' .. text) end
        )");
    }
    void TearDown() override
    {
        // The global protocol refers to a C++ object. Clearing it and collecting at once releases
        // that reference before the base class cleans up.
        runLuaChunk("heard = nil protocol = nil ProtocolGame.onExtendedOpcode = nil collectgarbage()");
        GameServerWorldTest::TearDown();
    }
    // Empty as long as nothing was heard, which the round-trip test uses as its waiting condition.
    static std::string heard() { return runLuaChunk("return table.concat(heard, '; ')"); }
};

} // namespace

TEST_F(ChatServerTest, TalkInThreeModesAChannelListAndADamageMessage)
{
    g_game.enableFeature(22); // names capitalised
    g_game.enableFeature(46); // speaker levels
    GameServer server(1100, {22, 46}, "chat");
    g_game.loginWorld("123", "pw", "World", "127.0.0.1", server.port(), "Ann", "", "", "");
    const Position hit(101, 100, 7);
    size_t shown = 0;
    std::vector<std::string> numbers;
    // The numbers rise and go after a while: they are counted as soon as they are there.
    ASSERT_TRUE(pumpUntilTrue([&] {
        // The condition runs many times, so each round collects afresh.
        numbers.clear();
        for(const AnimatedTextPtr& text : g_map.getAnimatedTexts()) {
            if(text->getPosition() == hit)
                numbers.push_back(text->getText());
        }
        // Keeps the highest count seen: a round that finds three numbers leaves it above 2 for
        // good, and the wait fails.
        shown = std::max(shown, numbers.size());
        return shown == 2;
    })) << testing::PrintToString(server.record());
    // 30 and 12 add up to the 42 hitpoints of the text message.
    EXPECT_EQ(numbers, (std::vector<std::string>{"30", "12"}));
    // The light level serves as a marker in the script; the lines are compared once it has
    // arrived.
    ASSERT_TRUE(pumpUntilTrue([] { return g_map.getLight().intensity == 125; }));
    EXPECT_EQ(heard(), "Ann Lee 8 1 hello 0 100,100,7; Bob 20 7 selling 5 nowhere; Cid 30 4 psst 0 nowhere; "
                       "channels 5=Trade 7=Help; text 21 A rat loses 42 hitpoints.");
}

TEST_F(ChatServerTest, ExtendedOpcodeRoundTrip)
{
    GameServer server(1100, {}, "extended");
    g_game.loginWorld("123", "pw", "World", "127.0.0.1", server.port(), "Ann", "", "", "");
    // Sending has to wait until the protocol reports extended opcodes as enabled.
    ASSERT_TRUE(pumpUntilTrue([] { return g_game.getProtocolGame() && g_game.getProtocolGame()->isExtendedOpcodesEnabled(); }));
    // Lets the handler check that self is this same protocol, which gives the "true" in the
    // answer.
    luaInterface.pushObject(g_game.getProtocolGame());
    luaInterface.setGlobal("protocol");
    EXPECT_EQ(runLuaChunk(R"(
        function ProtocolGame.onExtendedOpcode(self, opcode, buffer)
            heard[#heard + 1] = tostring(self == protocol) .. ' ' .. opcode .. ' ' .. buffer
        end
        protocol:sendExtendedOpcode(3, 'ping')
    )"),
              "nil");
    EXPECT_EQ(server.waitForRecord("extended"), "extended 3 ping");
    ASSERT_TRUE(pumpUntilTrue([] { return heard() != ""; }));
    EXPECT_EQ(heard(), "true 7 pong:ping");
    // What the client sent: opcode 50, the extended opcode and the buffer.
    const std::vector<std::string> record = server.record();
    // 0x32 is 50, 03 the extended opcode, 0400 the length 4 with its low byte first, and 70696e67
    // is "ping".
    EXPECT_NE(std::find(record.begin(), record.end(), "32 03040070696e67"), record.end()) << testing::PrintToString(record);
}

TEST_F(ChatServerTest, FeatureSwitchInMidSessionChangesHowTheNextMessageIsRead)
{
    g_game.enableFeature(46);
    GameServer server(1100, {46}, "feature_switch");
    g_game.loginWorld("123", "pw", "World", "127.0.0.1", server.port(), "Ann", "", "", "");
    ASSERT_TRUE(pumpUntilTrue([] { return g_map.getLight().intensity == 126; })) << testing::PrintToString(server.record());
    // The test never enables 83 itself, so the server's message switched it on. The level 70000
    // heard after it does not fit in two bytes.
    EXPECT_TRUE(g_game.getFeature(83));
    EXPECT_EQ(heard(), "Ann 20 3 before 0 100,100,7; Ann 70000 3 after 0 100,100,7");
}
