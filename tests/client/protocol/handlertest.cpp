/*
 * Runs server messages through the whole parser and records the Lua events they raise as text.
 * SetUp exposes the protocol and the player to Lua and replaces g_game with a table that answers
 * event names with recorders, so a test can compare plain strings. The run helper takes a table of
 * cases: it sets features and version, parses the case's message followed by a world light, and
 * compares the recorded events. Other helpers extract a parse error from the log or look for a
 * version that can send a given message mode.
 */
#include "handlertest.h"

#include "support/luarun.h"

#include <client/protocol/protocolversion.h>
#include <client/things/item.h>

#include <framework/core/eventdispatcher.h>

#include <filesystem>

namespace {

// Lua passes things as userdata, so describe calls back into this function to turn one into text.
std::string describeThing(const ThingPtr& thing)
{
    if(!thing)
        return "nil";
    if(thing->isItem()) {
        const auto* item = static_cast<const Item*>(thing.get());
        return "Item(" + std::to_string(thing->getId()) + "x" + std::to_string(item->getCountOrSubType()) + ")";
    }
    return thing->getClassName() + "(" + std::to_string(thing->getId()) + ")";
}

} // namespace

void HandlerTest::SetUp()
{
    // The base class comes first, since protocol, player and the Lua state are used right after
    // it.
    WorldReaderTest::SetUp();
    protocol->setGameInitialized();
    g_session.localPlayer = player;
    luaInterface.bindGlobalFunction("describeThing", &describeThing);
    luaInterface.pushObject(protocol);
    luaInterface.setGlobal("protocol");
    luaInterface.pushObject(player);
    luaInterface.setGlobal("player");
    // Numeric keys sort before the others, and array elements stay unnamed only up to the first
    // hole: keys 1 and 3 give {a,[3]=b}. select('#', ...) counts trailing nils, so they show up in
    // the record too. The protocol and player callbacks receive their object as first argument,
    // which skipSelf leaves out.
    runLuaChunk(R"(
        function describe(v)
            if type(v) == 'userdata' then return describeThing(v) end
            if type(v) ~= 'table' then return tostring(v) end
            local keys = {}
            for k in pairs(v) do keys[#keys + 1] = k end
            table.sort(keys, function(a, b)
                if type(a) ~= type(b) then return type(a) == 'number' end
                return a < b
            end)
            local parts, nextIndex = {}, 1
            for _, k in ipairs(keys) do
                if k == nextIndex then
                    parts[#parts + 1] = describe(v[k])
                    nextIndex = nextIndex + 1
                else
                    local name = type(k) == 'number' and ('[' .. k .. ']') or tostring(k)
                    parts[#parts + 1] = name .. '=' .. describe(v[k])
                end
            end
            return '{' .. table.concat(parts, ',') .. '}'
        end
        local function recorder(name, skipSelf)
            return function(...)
                local parts = {name}
                for i = skipSelf and 2 or 1, select('#', ...) do parts[#parts + 1] = describe((select(i, ...))) end
                gameEvents[#gameEvents + 1] = table.concat(parts, '|')
            end
        end
        g_game = setmetatable({}, {__index = function(_, name)
            if type(name) ~= 'string' or name:sub(1, 2) ~= 'on' then return nil end
            return recorder(name)
        end})
        protocol.onExtendedOpcode = recorder('protocol.onExtendedOpcode', true)
        player.onUpdateKillTracker = recorder('player.onUpdateKillTracker', true)
    )");
}

void HandlerTest::TearDown()
{
    // Drops Lua's references to the protocol and the player and collects them before the base
    // class takes the world down.
    runLuaChunk("protocol = nil player = nil collectgarbage()");
    g_session.localPlayer = nullptr;
    WorldReaderTest::TearDown();
}

void HandlerTest::useFeatures(const std::vector<int>& features, int protocolVersion)
{
    writableFeatures().reset();
    for(const int feature : features)
        writableFeatures().set(feature, true);
    setSessionProtocolVersion(protocolVersion);
    // Comes last, so that events raised by the changes above do not count towards the next
    // message.
    clearEvents();
}

std::pair<int, uint8_t> HandlerTest::versionWithMode(int mode)
{
    const int saved = sessionProtocolVersion();
    std::pair<int, uint8_t> found{0, messagemodes::Invalid};
    for(const int version : {1100, 1054, 1035, 899, 860, 839, 760}) {
        setSessionProtocolVersion(version);
        const uint8_t wire = wireMode(mode);
        // The byte must translate back to the same mode, which rejects a version where it means
        // another one. If no version passes, the result stays {0, Invalid}.
        if(wire != messagemodes::Invalid && messageModeFromServer(wire) == mode) {
            found = {version, wire};
            break;
        }
    }
    setSessionProtocolVersion(saved);
    clearEvents();
    return found;
}

std::string HandlerTest::parseFailure(const ServerMessageWriter& w)
{
    // Must exist before the parse to catch its log line.
    LogCapture log;
    protocol->parseMessage(w.message());
    g_dispatcher.poll();
    const std::string marker = "ProtocolGame parse message exception";
    for(const std::string& line : log.lines()) {
        if(line.find(marker) == std::string::npos)
            continue;
        const size_t start = line.find("): ");
        const size_t end = line.find("\nPacket has been saved");
        // The error text sits between the first "): " and the line break; the 3 skips those three
        // characters.
        if(start != std::string::npos && end != std::string::npos)
            return line.substr(start + 3, end - start - 3);
    }
    return "no parse failure";
}

void HandlerTest::parseClean(const ServerMessageWriter& w)
{
    // A failure of the message is dumped to packet.log.
    std::filesystem::remove("packet.log");
    parseAll(w);
    EXPECT_FALSE(std::filesystem::exists("packet.log")) << readTextFile("packet.log");
}

void HandlerTest::run(const std::vector<Case>& cases)
{
    constexpr uint8_t WorldLight = 130;
    for(const Case& c : cases) {
        SCOPED_TRACE(c.name);
        useFeatures(c.features, c.protocolVersion);
        ServerMessageWriter w;
        c.message(w);
        w.opcode(WorldLight).u8(61).u8(0);
        // Clears the light that an earlier case left, so that 61 can only come from this message.
        // A body that reads a byte too many or too few misplaces the light opcode and fails here.
        g_map.setLight(Light{});
        parseClean(w);
        EXPECT_EQ(g_map.getLight().intensity, 61);
        EXPECT_EQ(events(), c.events);
    }
}
