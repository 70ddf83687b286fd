/*
 * Feeds server messages to a protocol of the test's own and checks what they leave in the game,
 * the map, the local player, the script events, the log and packet.log. A message is a row of
 * opcodes and bodies without lengths, so a body read wrongly turns the following bytes into
 * opcodes; many tests therefore append a known command and expect its effect. A script's onOpcode
 * may take a command before the built-in handler does, and a failure ends the message but keeps
 * what came before it. Features and the protocol version choose the layouts and have to be set
 * before parsing.
 */
#include "client/game/parsertest.h"

#include <client/map/map.h>
#include <client/map/tile.h>
#include <client/protocol/parsefailure.h>
#include <client/things/player.h>
#include <client/things/speedformula.h>
#include <client/things/thingtypemanager.h>

#include "client/support/worldthings.h"
#include "framework/core/testclock.h"

#include <framework/core/clock.h>
#include <framework/core/stats.h>

#include <filesystem>
#include <fstream>

namespace {

using Events = std::vector<std::string>;
// Start of the log line for a failed message; a count of 0 means that the message was read without
// a failure.
constexpr const char* ParseFailed = "ProtocolGame parse message exception";

using MessageParser = ParserTest;

TEST_F(MessageParser, HookDecidesWhetherTheBuiltInHandlerRuns)
{
    // Without this feature opcode 130, being above 50, would start the game and add onGameStart to
    // the events.
    g_game.enableFeature(35); // no game start
    struct Case
    {
        const char* name;
        // Body of the onOpcode function, reached for opcode 21 alone.
        const char* hook;
        Events expected;
        int failures;
    };
    // Only true claims a command, and the hook must then have read the whole body itself. After
    // false, nil, no result or an error, the message goes back to the start of the body, so the
    // handler still reads the full "advice" even though the hook had taken a byte or two.
    const Case cases[] = {
        {"true after reading the body", "msg:getString() return true", {}, 0},
        // The string's length bytes become the next opcode (6: unhandled).
        {"true after reading nothing", "return true", {}, 1},
        {"false after a partial read", "msg:getU8() return false", {"onLoginAdvice|advice"}, 0},
        {"nil after a partial read", "msg:getU16() return nil", {"onLoginAdvice|advice"}, 0},
        {"nothing after a partial read", "msg:getU8()", {"onLoginAdvice|advice"}, 0},
        {"an error after a partial read", "msg:getU8() error('hook failed')", {"onLoginAdvice|advice"}, 0},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gameeventlog::clear();
        // For other opcodes the hook returns nothing, so 130 reaches its handler and the light
        // shows whether parsing went on.
        runLuaChunk(std::string("function protocol.onOpcode(self, op, msg) if op ~= 21 then return end ") + c.hook + " end");
        LogCapture log;
        parse(ServerMessageWriter().opcode(21).string("advice").opcode(130).u8(5).u8(6));
        EXPECT_EQ(events(), c.expected);
        EXPECT_EQ(log.count(ParseFailed), c.failures);
        if(c.failures == 0) {
            EXPECT_EQ(g_map.getLight().intensity, 5);
        } else {
            EXPECT_EQ(log.count("last opcode is 0x06 (6), prev opcode is 0x15 (21)): unhandled opcode 6"), 1);
        }
        if(std::string(c.name).find("error") != std::string::npos) {
            EXPECT_EQ(log.count("hook failed"), 1);
        }
        // The map outlives the round; an intensity of 5 left in it would let the next check pass
        // without a light being parsed.
        g_map.setLight(Light{});
    }
}

TEST_F(MessageParser, HookSeesEveryOpcodeButTheScriptChunk)
{
    runLuaChunk("seen = {} function protocol.onOpcode(self, op, msg) seen[#seen + 1] = op end");
    // Opcode 0 carries the text of a chunk and its name. It is dealt with before the hook is
    // asked, so scripts cannot see it or claim it.
    parse(ServerMessageWriter().opcode(0).string("y = 1").string("chunk").opcode(154).opcode(187));
    EXPECT_EQ(runLuaChunk("return table.concat(seen, ',')"), "154,187");
    runLuaChunk("seen = nil");
}

TEST_F(MessageParser, ScriptChunkIsCompiledAndNeverRun)
{
    LogCapture log;
    parse(ServerMessageWriter().opcode(0).string("leakedGlobal = 1").string("server chunk").opcode(154));
    EXPECT_EQ(runLuaChunk("return leakedGlobal"), "nil");
    EXPECT_EQ(log.count(ParseFailed), 0);
    // A failed message would have been dumped here, so a missing file confirms that the chunk
    // compiled and that 154 was reached.
    EXPECT_FALSE(std::filesystem::exists("packet.log"));

    // The bytecode comes from this very Lua, so it is well formed and would load here. Its refusal
    // below is due to its being binary, not to damage.
    const std::string bytecode = luaInterface.compileToBytecode("leakedGlobal = 2", "binary");
    ASSERT_FALSE(bytecode.empty());
    for(const std::string& text : {std::string("leakedGlobal = = 1"), bytecode}) {
        // Takes away the dump of the round before, so that the text found below belongs to this
        // one. Removing a file that does not exist is not an error.
        std::filesystem::remove("packet.log");
        LogCapture failures;
        parse(ServerMessageWriter().opcode(0).string(text).string("server chunk").opcode(154));
        EXPECT_EQ(failures.count(ParseFailed), 1);
        // The failure is put down to opcode 0 itself, and as the first command of its message it
        // has -1 for a previous opcode.
        EXPECT_NE(packetLog().find("last opcode is 0x00 (0), prev opcode is 0xffffffff (-1), proto: 1100)"), std::string::npos);
        EXPECT_EQ(runLuaChunk("return leakedGlobal"), "nil");
    }
}

TEST_F(MessageParser, UnhandledOpcodeIsLoggedAndDumped)
{
    g_game.enableFeature(35); // opcode 15 is only the enter game
    LogCapture log;
    // Opcode 15 is handled, 8 is not, and one byte is left behind it, which gives the 3 bytes and
    // 1 unread in the log line.
    parse(ServerMessageWriter().raw(std::string("\x0f\x08\x00", 3)));
    EXPECT_EQ(log.count("ProtocolGame parse message exception (3 bytes, 1 unread, last opcode is 0x08 (8), prev opcode is 0x0f (15)): "
                        "unhandled opcode 8\nPacket has been saved to packet.log, you can use it to find what was wrong. (Protocol: 1100)"),
              1);
    // Below the header each command has its own line of hexadecimal: 0f for the one that was
    // handled, then 08 with the unread rest of the message. An empty line closes the dump.
    EXPECT_EQ(packetLog(), "ProtocolGame parse message exception (3 bytes, 1 unread, last opcode is 0x08 (8), prev opcode is 0x0f (15), "
                           "proto: 1100): unhandled opcode 8\n0f \n08 00 \n\n");

    // Appended; the first command of a message has no previous one.
    parse(ServerMessageWriter().opcode(255).u8(1));
    EXPECT_NE(packetLog().find("): unhandled opcode 8\n0f \n08 00 \n\nProtocolGame parse message exception (2 bytes, 1 unread, last opcode "
                               "is 0xff (255), prev opcode is 0xffffffff (-1), proto: 1100): unhandled opcode 255\nff 01 \n\n"),
              std::string::npos)
        << packetLog();
}

TEST_F(MessageParser, AHandlerThatEndsTheConnectionEndsTheMessage)
{
    g_game.enableFeature(35); // no game start
    // The connection is closed from a script event, while the parser is still in the middle of its
    // loop over the message.
    runLuaChunk("rawset(g_game, 'onLoginAdvice', function() protocol:disconnect(true) end)");
    LogCapture log;
    parse(ServerMessageWriter().opcode(21).string("advice").opcode(130).u8(5).u8(6).opcode(21).string("again"));
    // The light after the advice is not applied, and the next check shows that stopping early does
    // not count as a failure.
    EXPECT_EQ(g_map.getLight().intensity, Light{}.intensity);
    EXPECT_EQ(log.count(ParseFailed), 0);
    runLuaChunk("rawset(g_game, 'onLoginAdvice', nil)");

    // A protocol already disconnected before the message still reads it whole.
    parse(ServerMessageWriter().opcode(130).u8(5).u8(6));
    EXPECT_EQ(g_map.getLight().intensity, 5);
    g_map.setLight(Light{});
}

TEST_F(MessageParser, ASessionEndedInsideACommandEndsTheMessageThere)
{
    // Stands in the commands after 0xFFFF, which is sent where a position would begin and tells
    // that a creature id follows instead.
    constexpr uint32_t BobId = 0x10000002;
    const Position at(100, 100, 7);
    const Position next(101, 100, 7);
    struct Case
    {
        const char* name;
        const char* handler; // ends the session
        bool tileCallbacks;
        ServerMessageWriter command;
    };
    // Each handler ends the session while its command still has work to do: finishing the turn,
    // putting the creature on the next tile, or going on from health to the other values. The
    // parser has to notice this on return from the script and must not go on with objects that the
    // logout has already taken away.
    const Case cases[] = {
        {"turned inside a transform", "function Creature.onTurn() endSession() end", false,
         ServerMessageWriter().opcode(107).u16(0xFFFF).u32(BobId).u16(99).u32(BobId).u8(3).u8(0)},
        {"taken off its tile by a move", "function Tile.onRemoveThing() endSession() end", true,
         ServerMessageWriter().opcode(109).u16(0xFFFF).u32(BobId).position(next)},
        // Health 1 of 2, then the mana (7 of 8) that must not come.
        {"the own health", "function LocalPlayer.onHealthChange() endSession() end", false,
         ServerMessageWriter().opcode(160).u16(1).u16(2).u16(3).u32(4).u16(5).u8(6).u16(7).u16(8).u8(9).u8(10).u8(11)},
    };
    worldthings::install();
    luaInterface.bindGlobalFunction("endSession", [] { g_game.forceLogout(); });
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The round before ended its protocol's session. The new one is marked as initialised, so
        // that the opcodes above 50 do not start a game first.
        newProtocol();
        protocol->setGameInitialized();
        // forceLogout needs a session to end, so the game is made online with this protocol by
        // hand instead of through a login.
        GameStateAccess::online(g_game) = true;
        GameStateAccess::protocolGame(g_game) = protocol;
        const CreaturePtr bob = stdext::make_shared_object<Player>();
        bob->setId(BobId);
        // Makes the creature known under its id, which is all that the commands give to find it
        // by.
        g_map.addCreature(bob);
        g_map.addThing(bob, at);
        // Tiles raise onRemoveThing only with this switch on, so the case of the move depends on
        // it.
        g_game.enableTileThingLuaCallback(c.tileCallbacks);
        runLuaChunk(c.handler);

        // The message carries a mana of 7; an unchanged value shows that the own player's command
        // stopped after the health.
        const double manaBefore = player->getMana();
        LogCapture log;
        parse(ServerMessageWriter(c.command).opcode(130).u8(5).u8(6));
        EXPECT_FALSE(g_game.isOnline());
        EXPECT_TRUE(g_map.getKnownCreatures().empty());
        for(const Position& position : {at, next}) {
            const TilePtr& tile = g_map.getTile(position);
            // A missing tile is as good as an empty one, since ending the session may clear the
            // map.
            EXPECT_TRUE(!tile || tile->getCreatures().empty()) << position.x;
        }
        EXPECT_EQ(g_map.getLight().intensity, Light{}.intensity);
        EXPECT_EQ(player->getMana(), manaBefore);
        EXPECT_EQ(log.count("unable to remove"), 0);
        EXPECT_EQ(log.count(ParseFailed), 0);

        // Lua fills the missing values of an assignment with nil, so this one statement clears all
        // three handlers.
        runLuaChunk("Creature.onTurn, Tile.onRemoveThing, LocalPlayer.onHealthChange = nil");
        g_game.enableTileThingLuaCallback(false);
        g_map.clean();
        g_map.setLight(Light{});
    }
    runLuaChunk("endSession = nil");
    g_things.terminate();
}

TEST_F(MessageParser, PacketLogStaysWithinItsBoundUnderAStreamOfBadMessages)
{
    // 60,000 bytes a message: about 180 KB of dump each, 5.4 MB for thirty.
    const std::string filler(60000, '\x7f');
    LogCapture log;
    for(int i = 0; i < 30; ++i)
        parse(ServerMessageWriter().opcode(255).raw(filler));
    const auto size = std::filesystem::file_size("packet.log");
    // The upper bound alone would also hold if dumping stopped after the first message; the lower
    // one shows that the room is really used.
    EXPECT_LE(size, PacketLogLimit);
    EXPECT_GT(size, PacketLogLimit / 2);
    // Each failure keeps its log line, which tells whether its dump is in the
    // file; one warning tells that the dumps stopped.
    const int saved = log.count("unhandled opcode 255\nPacket has been saved to packet.log");
    const std::string dumps = packetLog();
    int dumped = 0;
    // Counts the headers in the file. The search goes on one character after each hit, so the same
    // header is not found twice.
    for(size_t at = dumps.find("ProtocolGame parse message exception ("); at != std::string::npos;
        at = dumps.find("ProtocolGame parse message exception (", at + 1))
        ++dumped;
    EXPECT_EQ(saved, dumped);
    EXPECT_GT(saved, 0);
    // The two wordings share out the thirty failures: with 20 dumps saved, 10 lines have to say
    // that theirs was not.
    EXPECT_EQ(log.count("unhandled opcode 255\nPacket has not been saved: packet.log has reached its limit."), 30 - saved);
    EXPECT_EQ(log.count("packet.log has reached its limit of"), 1);

    // Room again (the file was emptied): dumps go on.
    std::filesystem::resize_file("packet.log", 0);
    parse(ServerMessageWriter().opcode(255).u8(1));
    // Position 0 means that the dump opens the emptied file and that nothing was put in front of
    // it.
    EXPECT_EQ(packetLog().find("ProtocolGame parse message exception (2 bytes"), 0u);

    // Full again after dumps that fitted: the run has told of the limit already.
    for(int i = 0; i < 30; ++i)
        parse(ServerMessageWriter().opcode(255).raw(filler));
    // The same capture covers both floods, so a count of 1 means that the second one added no
    // warning.
    EXPECT_EQ(log.count("packet.log has reached its limit of"), 1);
}

TEST_F(MessageParser, ADumpEndingExactlyAtTheBoundIsWrittenAndOneByteMoreIsNot)
{
    ParseFailure failure;
    failure.error = "bad";
    // The hexadecimal alone fits either way: only the header's bytes decide.
    const std::string message(100, '\x01');
    // Measured with the function that makes the dump, so the cases follow if the header changes
    // its length.
    const std::uintmax_t dump = parseFailureDump(failure, message).size();
    struct Case
    {
        const char* file;
        std::uintmax_t before;
        std::uintmax_t after;
    };
    // For a dump of 400 bytes, the first file starts 400 below the limit and ends exactly on it.
    // The second starts at 399 below, would end one byte past the limit, and so keeps its size.
    for(const Case& c : {Case{"edge.log", PacketLogLimit - dump, PacketLogLimit},
                         Case{"past-edge.log", PacketLogLimit - dump + 1, PacketLogLimit - dump + 1}}) {
        SCOPED_TRACE(c.file);
        const std::string file = std::filesystem::absolute(c.file).string();
        // The run's first dump of the file, which would move an older one aside, comes first.
        reportParseFailure(failure, message, file);
        // resize_file cuts or extends the file to the wanted size; bytes that it adds are zero,
        // and their content plays no part here.
        std::filesystem::resize_file(file, c.before);
        reportParseFailure(failure, message, file);
        EXPECT_EQ(std::filesystem::file_size(file), c.after);
        std::filesystem::remove(file);
    }
}

TEST_F(MessageParser, TheFirstDumpOfARunKeepsTheOlderFileOnce)
{
    const std::string file = std::filesystem::absolute("dumps.log").string();
    // The unnamed stream closes at the end of its statement, so the text is in the file before the
    // first dump looks for it.
    std::ofstream(file) << "older run\n";
    std::ofstream(file + ".1") << "oldest run\n";
    ParseFailure failure;
    failure.error = "bad";
    // The first report moves the older file to the name ending in .1, over the oldest one, and
    // starts a new file. The second appends to that. Had it moved the file again, .1 would hold
    // the first dump instead of the older run.
    for(int i = 0; i < 2; ++i)
        reportParseFailure(failure, std::string(1, '\x01'), file);
    EXPECT_EQ(readTextFile(file + ".1"), "older run\n");
    const std::string dumps = readTextFile(file);
    EXPECT_EQ(dumps.find("ProtocolGame parse message exception"), 0u);
    // The end of the first dump directly followed by the header of the second shows that both are
    // in the one file.
    EXPECT_NE(dumps.find("01 \n\nProtocolGame parse message exception"), std::string::npos) << dumps;
}

TEST_F(MessageParser, UnopenableDumpFileStillGivesTheLogLine)
{
    // A directory under the same name cannot be opened for writing as a file.
    std::filesystem::create_directory("packet.log");
    LogCapture log;
    parse(ServerMessageWriter().opcode(8));
    // The failure itself is still logged in full; just the sentence about the dump changes.
    EXPECT_EQ(log.count("unhandled opcode 8\nPacket has not been saved: packet.log cannot be written. (Protocol: 1100)"), 1);
    EXPECT_EQ(log.count("has been saved"), 0);
}

TEST_F(MessageParser, ReadingPastTheEndKeepsTheEarlierCommands)
{
    LogCapture log;
    // Opcode 22 wants a byte after its string, and the message ends before it. The two commands
    // take 8 and 6 bytes, the 14 of the log line, and nothing is unread because the string was
    // taken before the missing byte was asked for. No event comes from the incomplete command.
    parse(ServerMessageWriter().opcode(21).string("first").opcode(22).string("cut"));
    EXPECT_EQ(events(), Events({"onLoginAdvice|first"}));
    EXPECT_EQ(log.count("(14 bytes, 0 unread, last opcode is 0x16 (22), prev opcode is 0x15 (21)): InputMessage eof reached"), 1);
    // The next message is parsed normally.
    parse(ServerMessageWriter().opcode(21).string("next"));
    EXPECT_EQ(events().back(), "onLoginAdvice|next");
}

TEST_F(MessageParser, GameStartComesWithTheFirstOpcodeAboveFiftyWithoutPendingGame)
{
    for(const bool pendingGame : {false, true}) {
        SCOPED_TRACE(pendingGame);
        // Brings the game offline again, without which a second start could not be told from the
        // first.
        g_game.terminate();
        g_game.setFeature(35, pendingGame);
        newProtocol();
        // The hook stands in for the map description's handler.
        runLuaChunk("function protocol.onOpcode(self, op, msg) gameEvents[#gameEvents + 1] = 'hook|' .. op return op == 100 end");
        gameeventlog::clear();
        parse(ServerMessageWriter().opcode(100).opcode(100).opcode(21).string("a"));
        // The start comes before the hook is offered the first 100, and the second 100 does not
        // repeat it. With feature 35 no opcode in this message starts the game, however high it
        // is.
        const Events expected = pendingGame ? Events{"hook|100", "hook|100", "hook|21", "onLoginAdvice|a"}
                                            : Events{"onGameStart", "hook|100", "hook|100", "hook|21", "onLoginAdvice|a"};
        EXPECT_EQ(events(), expected);
        EXPECT_EQ(g_game.isOnline(), !pendingGame);
        EXPECT_EQ(protocol->isGameInitialized(), !pendingGame);
    }
}

TEST_F(MessageParser, EnterGameStartsTheGameOnce)
{
    g_game.enableFeature(35);
    // With feature 35 it is opcode 15 that starts the game. The second one still raises
    // onEnterGame, but finds the protocol initialised and does not start again.
    parse(ServerMessageWriter().opcode(15).opcode(15));
    EXPECT_EQ(events(), Events({"onEnterGame", "onGameStart", "onEnterGame"}));
    EXPECT_TRUE(protocol->isGameInitialized());
}

TEST_F(MessageParser, AProtocolWithNoGameBehindItLeavesTheGameAlone)
{
    // A protocol a script or a test makes reports nowhere until the game installs itself.
    protocol->setResponses(ServerResponses::ignored());
    g_game.enableFeature(35);
    // Enter game, a login error and a coin balance, all of which would reach g_game through the
    // responses. Here they change nothing in it.
    parse(ServerMessageWriter().opcode(15).opcode(20).string("bad").opcode(223).u8(1).u32(5).u32(6));
    EXPECT_FALSE(g_game.isOnline());
    EXPECT_EQ(g_game.getVeldaCoins(), 0);
    // The protocol keeps its own note of the start, apart from whether the game is online.
    EXPECT_TRUE(protocol->isGameInitialized());
    // The parser's own events still reach the scripts.
    EXPECT_EQ(events(), Events({"onCoinBalance|5|6|0"}));
}

TEST_F(MessageParser, LoginPhaseCommandsReachTheirEvents)
{
    struct Case
    {
        ServerMessageWriter message;
        bool pendingGame;
        Events expected;
    };
    // The byte of opcode 24 arrives inverted: 0 is reported as true and 1 as false. Opcode 10 has
    // two meanings: with feature 35 it has no body and announces a pending game, and without it is
    // a login message with a full body.
    const Case cases[] = {
        {ServerMessageWriter().opcode(17).string("1.2"), false, {"onUpdateNeeded|1.2"}},
        {ServerMessageWriter().opcode(20).string("bad password"), false, {"onLoginError|bad password"}},
        {ServerMessageWriter().opcode(21).string("advice"), false, {"onLoginAdvice|advice"}},
        {ServerMessageWriter().opcode(22).string("wait").u8(7), false, {"onLoginWait|wait|7"}},
        {ServerMessageWriter().opcode(24).u8(0).opcode(24).u8(1), false, {"onLoginToken|true", "onLoginToken|false"}},
        {ServerMessageWriter().opcode(10), true, {"onPendingGame"}},
        {ServerMessageWriter().opcode(10).u32(1).u16(50).u8(0).u8(0).u8(0), false, {"onLogin"}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.expected));
        // Set either way in each round, since the value from the case before would otherwise stay.
        g_game.setFeature(35, c.pendingGame);
        gameeventlog::clear();
        LogCapture log;
        parse(c.message);
        EXPECT_EQ(events(), c.expected);
        EXPECT_EQ(log.count(ParseFailed), 0);
    }
}

TEST_F(MessageParser, PingOpcodesSwapRolesWithFeature24)
{
    struct Case
    {
        bool classicPing;
        uint8_t opcode;
        const char* expected;
    };
    // Feature 24 decides which of 29 and 30 is the ping and which the answer to one. Neither has a
    // body, so a swap would show in the events and not as a failure to parse.
    const Case cases[] = {
        {true, 29, "onPing"},
        {true, 30, "onPingBack|-1"},
        {false, 29, "onPingBack|-1"},
        {false, 30, "onPing"},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(int(c.opcode));
        g_game.terminate();
        g_game.setFeature(24, c.classicPing);
        gameeventlog::clear();
        parse(ServerMessageWriter().opcode(c.opcode));
        EXPECT_EQ(events(), Events({c.expected}));
    }
}

TEST_F(MessageParser, LoginMessageVariants)
{
    struct Case
    {
        const char* name;
        std::vector<int> features;
        int protocolVersion;
        std::function<void(ServerMessageWriter&)> middle; // between canReportBugs and the end
        Events expected;
    };
    const auto none = [](ServerMessageWriter&) {};
    // At 1000 nothing extra follows, at 1054 one byte and at 1058 two. Feature 73 adds the store's
    // address and a number after those. Feature 89 adds one byte at the end, and at 1215 another,
    // so 1214 has 2 + 1 = 3 bytes and 1215 has 4.
    const Case cases[] = {
        {"plain", {}, 1000, none, {"onLogin"}},
        {"1054", {}, 1054, [](ServerMessageWriter& w) { w.u8(9); }, {"onLogin"}},
        {"1058", {}, 1058, [](ServerMessageWriter& w) { w.u8(9).u8(9); }, {"onLogin"}},
        {"store", {73}, 1000, [](ServerMessageWriter& w) { w.string("http://store").u16(25); }, {"onStoreInit|http://store|25", "onLogin"}},
        {"89", {89}, 1214, [](ServerMessageWriter& w) { w.u8(9).u8(9).u8(9); }, {"onLogin"}},
        {"89 at 1215", {89}, 1215, [](ServerMessageWriter& w) { w.u8(9).u8(9).u8(9).u8(9); }, {"onLogin"}},
        {"all", {73, 89}, 1215, [](ServerMessageWriter& w) { w.u8(9).u8(9).string("s").u16(1).u8(9).u8(9); },
         {"onStoreInit|s|1", "onLogin"}},
    };
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_game.terminate();
        g_game.resetFeatures();
        for(const int feature : c.features)
            g_game.enableFeature(feature);
        g_game.setProtocolVersion(c.protocolVersion);
        gameeventlog::clear();
        ServerMessageWriter message;
        // The common start: the player's id, the server beat and whether bugs may be reported.
        message.opcode(23).u32(0x10000001).u16(75).u8(1);
        c.middle(message);
        message.opcode(21).string("next");
        LogCapture log;
        parse(message);
        // The advice comes through only if the variant is read to its exact length: a byte too few
        // or too many would give a wrong opcode.
        Events expected = c.expected;
        expected.push_back("onLoginAdvice|next");
        EXPECT_EQ(events(), expected);
        EXPECT_EQ(log.count(ParseFailed), 0);
        EXPECT_EQ(g_game.getServerBeat(), 75);
        EXPECT_TRUE(g_game.canReportBugs());
        EXPECT_EQ(player->getId(), 0x10000001u);
    }
}

TEST_F(MessageParser, LoginMessageSetsTheSpeedFormula)
{
    g_game.enableFeature(36);
    // The formula is a global, so it is reset before the parse, to prove that the values come from
    // the message, and again at the end for later tests.
    g_speedFormula = SpeedFormula{};
    // Feature 36 puts the three numbers between the beat and the flag for bug reports. The values
    // need no more than the three decimals asked for, and one is negative to cover the sign.
    parse(ServerMessageWriter().opcode(23).u32(1).u16(50).doubleValue(857.36, 3).doubleValue(261.29, 3).doubleValue(-4795.01, 3).u8(0).u8(0).u8(0));
    EXPECT_DOUBLE_EQ(g_speedFormula.a, 857.36);
    EXPECT_DOUBLE_EQ(g_speedFormula.b, 261.29);
    EXPECT_DOUBLE_EQ(g_speedFormula.c, -4795.01);
    EXPECT_FALSE(g_game.canReportBugs());
    g_speedFormula = SpeedFormula{};
}

TEST_F(MessageParser, DiscardedBodiesAreReadExactly)
{
    struct Case
    {
        uint8_t opcode;
        int protocolVersion;
        ServerMessageWriter body;
    };
    // In 41 and 205 a count leads a list of pairs, six bytes each. 41 has one more number after
    // the list, also when the list is empty, so two pairs make 2 + 12 + 2 = 16 bytes. 42 grows by
    // a byte at 1220, and 154 and 187 have no body.
    const Case cases[] = {
        {25, 1100, ServerMessageWriter().u8(1).u8(2)},
        {41, 1100, ServerMessageWriter().u16(2).u16(1).u32(2).u16(3).u32(4).u16(5)},
        {41, 1100, ServerMessageWriter().u16(0).u16(5)},
        {42, 1219, ServerMessageWriter().u8(1)},
        {42, 1220, ServerMessageWriter().u8(1).u8(2)},
        {99, 1100, ServerMessageWriter().u32(1).u8(2)},
        {152, 1100, ServerMessageWriter().u32(1).u8(2)},
        {154, 1100, ServerMessageWriter()},
        {157, 1100, ServerMessageWriter().u32(1)},
        {168, 1100, ServerMessageWriter().u8(1)},
        {169, 1100, ServerMessageWriter().u8(1).u8(2).string("text")},
        {187, 1100, ServerMessageWriter()},
        {197, 1100, ServerMessageWriter().u8(1).u8(2)},
        {204, 1100, ServerMessageWriter().u8(1).u32(2)},
        {205, 1100, ServerMessageWriter().u16(3).u16(1).u32(2).u16(3).u32(4).u16(5).u32(6)},
        {206, 1100, ServerMessageWriter().u16(1)},
        {208, 1100, ServerMessageWriter().u8(1).u16(2)},
        {218, 1100, ServerMessageWriter().u16(1)},
        {222, 1100, ServerMessageWriter().u8(1)},
        {225, 1100, ServerMessageWriter().u32(1).u8(2)},
        {228, 1100, ServerMessageWriter().u8(1)},
        {242, 1100, ServerMessageWriter().u8(1)},
    };
    // The hook notes the opcodes and claims none. A leftover byte taken for an opcode would appear
    // as an extra entry.
    runLuaChunk("function protocol.onOpcode(self, op, msg) gameEvents[#gameEvents + 1] = 'hook|' .. op end");
    g_game.enableFeature(35); // no game start in between
    for(const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.opcode) << " at " << c.protocolVersion);
        g_game.setProtocolVersion(c.protocolVersion);
        gameeventlog::clear();
        LogCapture log;
        parse(ServerMessageWriter().opcode(c.opcode).raw(c.body.bytes()).opcode(21).string("sentinel"));
        EXPECT_EQ(events(), Events({"hook|" + std::to_string(c.opcode), "hook|21", "onLoginAdvice|sentinel"}));
        EXPECT_EQ(log.count(ParseFailed), 0);
    }
}

TEST_F(MessageParser, DiscardedCountBeyondTheMessageEndsIt)
{
    LogCapture log;
    // The count promises 65535 pairs but one follows. Reading stops at the end of the message with
    // the usual failure, under the opcode that asked for too much.
    parse(ServerMessageWriter().opcode(205).u16(65535).u16(1).u32(2));
    EXPECT_EQ(log.count("last opcode is 0xcd (205), prev opcode is 0xffffffff (-1)): InputMessage eof reached"), 1);
}

TEST_F(MessageParser, SmallCommands)
{
    g_game.enableFeature(35);
    parse(ServerMessageWriter().opcode(130).u8(40).u8(215));
    EXPECT_EQ(g_map.getLight().intensity, 40);
    EXPECT_EQ(g_map.getLight().color, 215);
    g_map.setLight(Light{});

    // Walk id: only with feature 90, the larger value wins; without it nothing is read.
    g_game.enableFeature(90);
    // The later and smaller 3 does not take the counter back from 7.
    parse(ServerMessageWriter().opcode(71).u32(7).opcode(71).u32(3));
    EXPECT_EQ(g_game.getWalkCounter(), 7u);
    g_game.disableFeature(90);
    LogCapture log;
    // With the feature off, the byte right after 71 has to be read as the next opcode.
    parse(ServerMessageWriter().opcode(71).opcode(21).string("next"));
    EXPECT_EQ(events().back(), "onLoginAdvice|next");
    EXPECT_EQ(log.count(ParseFailed), 0);
}

TEST_F(MessageParser, LocalPlayerCommands)
{
    struct StatesCase
    {
        std::vector<int> features;
        ServerMessageWriter body;
        int32_t states;
    };
    // The flags take one byte, two with feature 48, and four with 105 on top. The values set the
    // lowest and the highest bit of each width, so a read that is too narrow loses one of them;
    // the last value is negative as an int32_t.
    const StatesCase states[] = {
        {{}, ServerMessageWriter().u8(0x81), 0x81},
        {{48}, ServerMessageWriter().u16(0x8001), 0x8001},
        {{48, 105}, ServerMessageWriter().u32(0x80000001), int32_t(0x80000001)},
    };
    g_game.enableFeature(35);
    for(const StatesCase& c : states) {
        SCOPED_TRACE(c.states);
        // Features stay on from round to round, so both are turned off before the case sets its
        // own.
        g_game.disableFeature(48);
        g_game.disableFeature(105);
        for(const int feature : c.features)
            g_game.enableFeature(feature);
        parse(ServerMessageWriter().opcode(162).raw(c.body.bytes()).opcode(21).string("next"));
        EXPECT_EQ(player->getStates(), c.states);
        EXPECT_EQ(events().back(), "onLoginAdvice|next");
    }

    // Two slots are filled, so that emptying 3 can be seen to leave 4 alone.
    player->setInventoryItem(3, stdext::make_shared_object<Item>());
    player->setInventoryItem(4, stdext::make_shared_object<Item>());
    parse(ServerMessageWriter().opcode(121).u8(3));
    EXPECT_FALSE(player->getInventoryItem(3));
    EXPECT_TRUE(player->getInventoryItem(4));

    TestClock clock;
    parse(ServerMessageWriter().opcode(182).u16(300));
    // The wait is counted from the moment of parsing. With the test clock in place, the sum can be
    // compared for equality.
    EXPECT_EQ(player->getWalkLockExpiry(), g_clock.millis() + 300);
}

// A script's protocol while the game is offline: no local player anywhere.
TEST_F(MessageParser, WithoutALocalPlayerNothingAppliesAndNothingIsSent)
{
    // Both places have to be cleared, as the protocol holds a pointer of its own beside the
    // game's.
    GameStateAccess::localPlayer(g_game) = nullptr;
    ProtocolGameAccess::localPlayer(*protocol) = nullptr;
    LogCapture log;
    parse(ServerMessageWriter()
              .opcode(23).u32(7).u16(75).u8(1).u8(0).u8(0)
              .opcode(121).u8(1)
              .opcode(162).u8(1)
              .opcode(182).u16(100)
              .opcode(29) // a server ping: answered only through g_game's protocol, of which there is none
              .opcode(21).string("next"));
    // Commands 23, 121, 162 and 182 need the player. Each logs one line and applies nothing, but
    // its body is still read, or the commands after it would fail.
    EXPECT_EQ(log.count("no local player"), 4);
    for(const char* handler : {"ProtocolGame::parseLogin", "ProtocolGame::parseRemoveInventoryItem", "ProtocolGame::parsePlayerState",
                               "ProtocolGame::parseWalkWait"})
        EXPECT_EQ(log.count(handler), 1) << handler;
    // The message carried a beat of 75; the value from before shows that the login is dropped as a
    // whole, not just the part about the player.
    EXPECT_EQ(g_game.getServerBeat(), 50);
    // The game start (opcode 121 is above 50) runs without sending its fight modes.
    EXPECT_EQ(events(), Events({"onGameStart", "onPingBack|-1", "onLoginAdvice|next"}));
    EXPECT_EQ(log.count(ParseFailed), 0);

    g_game.enableFeature(35);
    g_game.enableFeature(24);
    gameeventlog::clear();
    // With the two features on, opcode 10 has no body and 29 is a ping, which must do no harm when
    // there is no connection for the answer.
    parse(ServerMessageWriter().opcode(10).opcode(29));
    EXPECT_EQ(events(), Events({"onPendingGame", "onPing"}));
}

TEST_F(MessageParser, EachOpcodeIsTimedUnderItsNumber)
{
    // Clears the entries of earlier parsing, which could hold the same opcodes.
    g_stats.clear(StatsPackets);
    parse(ServerMessageWriter().opcode(154).opcode(187));
    const std::string report = g_stats.get(StatsPackets, 100, false);
    EXPECT_NE(report.find("154"), std::string::npos) << report;
    EXPECT_NE(report.find("187"), std::string::npos) << report;
}

// Skipped bodies (99, 204), a handled one (130) and commands past the run
// limit: every command counts once under its opcode, and once as a raising
// of the hook, whether or not a script set it.
TEST_F(MessageParser, StatisticsCountEveryCommandAndEveryOfferToTheHook)
{
    g_game.enableFeature(35);
    // The round without a hook has to come first, because the hook stays on the protocol once it
    // is set.
    for(const bool hooked : {false, true}) {
        SCOPED_TRACE(hooked ? "with a hook" : "without a hook");
        if(hooked)
            runLuaChunk("function protocol.onOpcode(self, op, msg) end");
        g_stats.clear(StatsPackets);
        g_stats.clear(StatsLua);
        ServerMessageWriter message;
        // Forty rounds of two commands, then 130 and one more 99. That makes 41 of 99, 40 of 204,
        // one of 130 and 82 in total, the number of offers to the hook expected below.
        for(int i = 0; i < 40; ++i)
            message.opcode(99).u32(1).u8(2).opcode(204).u8(3).u32(4);
        message.opcode(130).u8(5).u8(6).opcode(99).u32(1).u8(2);
        parse(message);
        const std::string packets = g_stats.get(StatsPackets, 100, false);
        EXPECT_NE(packets.find("\n99|41|"), std::string::npos) << packets;
        EXPECT_NE(packets.find("\n204|40|"), std::string::npos) << packets;
        EXPECT_NE(packets.find("\n130|1|"), std::string::npos) << packets;
        // Offers without a hook take no time: a timed row makes the report show them.
        g_stats.add(StatsLua, "timed", {}, 1);
        const std::string lua = g_stats.get(StatsLua, 100, false);
        EXPECT_NE(lua.find("\nProtocolGame:onOpcode|82|"), std::string::npos) << lua;
    }
    g_map.setLight(Light{});
}

// Without a hook the skipped bodies of plain integers are stepped over at
// once; one cut short still fails where reading it field by field fails.
TEST_F(MessageParser, SkippedBodyCutShortFailsAtTheSameByte)
{
    struct Case
    {
        ServerMessageWriter message;
        const char* logged;
    };
    // A number that does not fit is not read in part. After 99 with two bytes, the four-byte read
    // fails with 2 unread; with four bytes that read succeeds and the following single byte fails
    // with 0 unread. In the last case the first command takes 6 bytes and the cut one 2, hence 8.
    const Case cases[] = {
        {ServerMessageWriter().opcode(99).u16(1), "(3 bytes, 2 unread, last opcode is 0x63 (99)"},
        {ServerMessageWriter().opcode(99).u32(1), "(5 bytes, 0 unread, last opcode is 0x63 (99)"},
        {ServerMessageWriter().opcode(204).u8(1).u16(2), "(4 bytes, 2 unread, last opcode is 0xcc (204)"},
        {ServerMessageWriter().opcode(99).u32(1).u8(2).opcode(204).u8(1), "(8 bytes, 0 unread, last opcode is 0xcc (204), prev opcode is 0x63 (99)"},
    };
    g_game.enableFeature(35);
    for(const Case& c : cases) {
        LogCapture log;
        parse(c.message);
        EXPECT_EQ(log.count(c.logged), 1) << c.logged;
        EXPECT_EQ(log.count("InputMessage eof reached"), 1) << c.logged;
    }
}

// The parser remembers that no hook is set while no script runs: each way
// of setting one is seen from the next command on, in the same message when
// a handler's script event sets it, and clearing it is seen as well.
TEST_F(MessageParser, HookSetLaterIsFoundReplacedAndCleared)
{
    struct Way
    {
        const char* name;
        // Run after a script has put the wanted function into the global `hook`.
        const char* set;   // sets the hook to the function `hook`
        const char* clear;
    };
    // A lookup of onOpcode on the protocol can end in its own fields, its class or the base class,
    // so a hook set in any of these has to be noticed.
    const Way ways[] = {
        {"the object's field", "protocol.onOpcode = hook", "protocol.onOpcode = nil"},
        {"its fields table", "protocol.mark = 1 protocol:getFieldsTable().onOpcode = hook", "protocol:getFieldsTable().onOpcode = nil"},
        {"the class", "ProtocolGame.onOpcode = hook", "ProtocolGame.onOpcode = nil"},
        {"the base class", "Protocol.onOpcode = hook", "Protocol.onOpcode = nil"},
    };
    g_game.enableFeature(35);
    const auto commands = [] { return ServerMessageWriter().opcode(99).u32(1).u8(2).opcode(154); };
    const auto seen = [] { return runLuaChunk("return table.concat(seen, ' ')"); };
    for(const Way& way : ways) {
        SCOPED_TRACE(way.name);
        // The letters tell the two functions apart, so the list shows which one was called and not
        // just that one was.
        runLuaChunk("seen = {} function first(self, op) seen[#seen + 1] = 'a' .. op end "
                    "function second(self, op) seen[#seen + 1] = 'b' .. op end");
        // Parsed twice before a hook is set: the first message lets the parser find that there is
        // none, and the second runs on what it remembers.
        parse(commands());
        parse(commands());
        EXPECT_EQ(seen(), "");

        runLuaChunk(std::string("hook = first ") + way.set);
        parse(commands());
        EXPECT_EQ(seen(), "a99 a154");

        runLuaChunk(std::string("hook = second ") + way.set);
        parse(commands());
        // The new function is called from the next message on, so the parser must not hold on to
        // the first one.
        EXPECT_EQ(seen(), "a99 a154 b99 b154");

        runLuaChunk(way.clear);
        parse(commands());
        // An unchanged list shows that the cleared hook is no longer called.
        EXPECT_EQ(seen(), "a99 a154 b99 b154");

        // Set by a script event of the message's first command: the rest is offered.
        runLuaChunk(std::string("seen = {} rawset(g_game, 'onLoginAdvice', function() hook = first ") + way.set + " end)");
        parse(ServerMessageWriter().opcode(21).string("advice").opcode(99).u32(1).u8(2).opcode(154));
        // The 21 is not in the list, since no hook was set when it was offered, but both commands
        // after it are.
        EXPECT_EQ(seen(), "a99 a154");
        // The hooks on the two classes do not belong to one protocol; one left there would be
        // found by the next round, which expects an empty list at first.
        runLuaChunk(std::string("rawset(g_game, 'onLoginAdvice', nil) ") + way.clear);
    }
    // Clears all four globals, as the names without a value of their own are given nil.
    runLuaChunk("seen, hook, first, second = nil");
}

} // namespace
