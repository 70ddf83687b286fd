/*
 * Runs Lua chunks against the bound server, protocol, HTTP and proxy functions and compares the
 * text each chunk returns. The peers are real loopback sockets, so a chunk merely starts the work;
 * its callbacks append lines to the global Lua table events, and waitFor steps the program until
 * the wanted entries are there. The HTTP and proxy fixtures first register the Lua functions, then
 * start the native service, and stop it before the base class drops events.
 */
#include "fakerelay.h"
#include "httptest.h"
#include "nettest.h"
#include "support/luarun.h"

#include <framework/core/eventdispatcher.h>
#include <framework/lua/api/luafunctions.h>
#include <framework/net/http.h>
#include <framework/net/proxymanager.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::chrono_literals;

// Scripts driving the bound network API, run on the test's processing steps.
class LuaNetTest : public testing::Test
{
protected:
    // Other tests replace the g_http table with one of their own.
    void SetUp() override { registerProxyAndHttpLuaFunctions(); }
    // Drops the entries of this test, as the table is a Lua global and would be seen by the next
    // one.
    void TearDown() override { run("events = nil"); }

    static std::string run(const std::string& chunk) { return runLuaChunk(chunk); }
    // Steps until the chunk gives "true".
    static bool waitFor(const std::string& chunk, std::chrono::milliseconds limit = 10s)
    {
        // Results are compared as text, so a probe may return a Lua boolean such as #events == 3.
        // It runs once per step and must not change what it looks at.
        return pumpUntil([&] { return run(chunk) == "true"; }, limit);
    }
};

TEST_F(LuaNetTest, ScriptServerReceivesAScriptProtocol)
{
    const ReservedLoopbackPort reserved;
    const uint16_t port = reserved.port();
    // No processing step runs inside the chunk, so on return the server is open and the client
    // still connecting. The callbacks are set on the objects before the steps that could call
    // them.
    ASSERT_EQ(run(R"(
        events = {}
        server = Server.create()" + std::to_string(port) + R"()
        function server.onAccept(self, connection, message, code)
          events[#events + 1] = "accept " .. code .. " " .. connection:getIp()
          peer = Protocol.create()
          peer:setConnection(connection)
          function peer.onRecv(self, msg) events[#events + 1] = "recv " .. msg:getString() .. " " .. msg:getU16() end
          peer:recv()
        end
        server:acceptNext()
        client = Protocol.create()
        function client.onConnect(self)
          events[#events + 1] = "connect " .. tostring(self:isConnected())
          local msg = OutputMessage.create()
          msg:addString("hello")
          msg:addU16(513)
          self:send(msg)
        end
        client:connect("127.0.0.1", )" + std::to_string(port) + R"()
        return tostring(server:isOpen()) .. " " .. tostring(client:isConnecting())
    )"),
              "true true");
    // One entry each from onAccept, onConnect and onRecv. The accept and the connect may come in
    // either order, hence the sort before comparing.
    ASSERT_TRUE(waitFor("return #events == 3"));
    // 127.0.0.1 read as four bytes, the first lowest.
    const std::string seen = run("table.sort(events) return table.concat(events, ',')");
    // 127 + 1 * 16777216 = 16777343. 513 is 0x0201, which would come out as 258 if one side
    // swapped the two bytes.
    EXPECT_EQ(seen, "accept 0 16777343,connect true,recv hello 513");

    // A nil message has to end as a Lua error that pcall can catch and whose text mentions nil.
    EXPECT_EQ(run("local ok, err = pcall(client.send, client, nil) return tostring(ok) .. ' ' .. "
                  "tostring(err:find('nil') ~= nil)"),
              "false true");
    // Starts here so that the counts below cover just the two disconnects that follow.
    LogCapture log;
    // The connection is looked up right after the disconnect, then the globals are cleared and
    // collected so that no script object outlives the test.
    EXPECT_EQ(run("client:disconnect() peer:disconnect(true) server:close() "
                  "local gone = client:getConnection() == nil "
                  "server, client, peer = nil, nil, nil collectgarbage() return gone"),
              "true");
    // Without its argument a disconnect counts as the peer's.
    EXPECT_EQ(log.count("Protocol disconnect initiated by server/peer or transport (tcp)"), 1);
    EXPECT_EQ(log.count("Protocol disconnect initiated by client/local code (tcp)"), 1);
}

TEST_F(LuaNetTest, ServerOnAPortInUseIsNil)
{
    // This peer listens on its port, unlike ReservedLoopbackPort, so the server cannot open it as
    // well.
    LoopbackPeer holder;
    LogCapture log;
    EXPECT_EQ(run("return Server.create(" + std::to_string(holder.port()) + ") == nil"), "true");
    // The script sees a plain nil, no Lua error; the cause goes to the log.
    EXPECT_EQ(log.count("Failed to initialize server: "), 1);
}

// Replaces the callbacks of g_http with recorders that write the name and the arguments joined by
// bars, so a message "hi" on socket 4 becomes "onWsMessage|4|hi".
class LuaHttpTest : public LuaNetTest
{
protected:
    void SetUp() override
    {
        // Has to come first: it sets up the g_http table whose fields the chunk below assigns.
        LuaNetTest::SetUp();
        g_http.init();
        // select("#", ...) also counts nil arguments, and tostring turns them into text, since
        // table.concat would fail on a nil.
        run(R"(
            events = {}
            for _, name in ipairs({ "onGet", "onGetProgress", "onPost", "onPostProgress", "onWsOpen", "onWsMessage",
                                    "onWsClose", "onWsError" }) do
              g_http[name] = function(...)
                local parts = { name }
                for i = 1, select("#", ...) do parts[#parts + 1] = tostring((select(i, ...))) end
                events[#events + 1] = table.concat(parts, "|")
              end
            end
        )");
    }
    void TearDown() override
    {
        g_http.terminate();
        // Runs events still queued while the events table exists; a recorder called after the base
        // TearDown would index nil.
        g_dispatcher.poll();
        LuaNetTest::TearDown();
    }
};

TEST_F(LuaHttpTest, GetAndPostReportProgressAndResults)
{
    TestServer server("http", false);
    const std::string base = "base = '" + server.url("http", "") + "' ";
    // Ids count up by one per started request. The empty post gives -1 and uses up no id, so the
    // next get is again one above postId.
    EXPECT_EQ(run(base + R"(
        g_http.setUserAgent("VkScript")
        getId = g_http.get(base .. "/bytes/20000", 0)
        postId = g_http.post(base .. "/echo", "{}", 5, true)
        local empty = g_http.post(base .. "/echo", "", 5, false)
        local nextId = g_http.get(base .. "/hello", 5)
        return table.concat({ postId - getId, empty, nextId - postId }, " ")
    )"),
              "1 -1 1");
    // Waits for both gets and the one accepted post, in whatever order they finish. The bar in the
    // pattern keeps onGetProgress from being counted as onGet.
    ASSERT_TRUE(waitFor(R"(
        local done = 0
        for _, e in ipairs(events) do if e:find("^onGet|") or e:find("^onPost|") then done = done + 1 end end
        return done == 3
    )"));
    // The body expected from /bytes/20000: 3, 10, 17 and so on, with i = 36 giving 255 % 251 = 4.
    // The sequence repeats after 251 bytes.
    const std::string pattern = [] {
        std::string bytes;
        for(int i = 0; i < 20000; ++i)
            bytes += static_cast<char>((i * 7 + 3) % 251);
        return bytes;
    }();
    // Handed over as a Lua string because it holds zero bytes, quotes and line ends that would
    // break a chunk's source text.
    luaInterface.pushString(pattern);
    luaInterface.setGlobal("bytesPattern");
    // Splits each entry into name, id and the rest, and uses the id to leave out the /hello
    // request. The body is searched as plain text, since its bytes include pattern characters.
    EXPECT_EQ(run(R"(
        local results, progress = {}, {}
        for _, e in ipairs(events) do
          local name, id, rest = e:match("^(%w+)|(%d+)|(.*)$")
          id = tonumber(id)
          if name == "onGetProgress" and id == getId then progress[#progress + 1] = tonumber(rest:match("(%d+)$")) end
          if name == "onGet" and id == getId then results.get = rest:find(bytesPattern, 1, true) ~= nil end
          if name == "onPost" and id == postId then results.post = rest end
        end
        -- Each call reads the progress as it is when it runs: never lower, at most 100.
        local rising = #progress > 1 and progress[#progress] <= 100
        for i = 2, #progress do rising = rising and progress[i] >= progress[i - 1] end
        return table.concat({ tostring(results.get), tostring(rising), results.post }, "\n")
    )"),
              "true\ntrue\n" + server.url("http", "/echo") + "||POST\nVkScript\napplication/json\n{}");
    // TearDown clears events alone, so the large global is removed here, and the user agent set
    // above is replaced.
    EXPECT_EQ(run("bytesPattern = nil g_http.setUserAgent('Mozilla/5.0') return ''"), "");
}

TEST_F(LuaHttpTest, WebSocketEchoOpensAnswersAndCloses)
{
    TestServer server("ws", false);
    // The call returns an id at once; the opening itself is reported later as an event.
    ASSERT_EQ(run("wsId = g_http.ws('" + server.url("ws", "/") + "', 0) return type(wsId)"), "number");
    ASSERT_TRUE(waitFor("return #events > 0"));
    EXPECT_EQ(run("return events[1]:match('^(%w+)|') .. ' ' .. tostring(g_http.wsSend(wsId, 'echo me'))"), "onWsOpen true");
    ASSERT_TRUE(waitFor("return #events > 1"));
    // The expected text is also built in Lua, where wsId is known. Cancelling an id that this test
    // never received still gives true.
    EXPECT_EQ(run("return events[2] .. ' ' .. tostring(g_http.wsClose(wsId)) .. ' ' .. tostring(g_http.cancel(987654))"),
              run("return 'onWsMessage|' .. wsId .. '|echo me true true'"));
    EXPECT_TRUE(waitFor("return events[#events]:find('^onWsClose|') ~= nil"));
}

class LuaProxyTest : public LuaNetTest
{
protected:
    void SetUp() override
    {
        LuaNetTest::SetUp();
        g_proxy.init();
    }
    void TearDown() override
    {
        // The test leaves the count at 3, and g_proxy is shared by the whole program.
        g_proxy.setMaxActiveProxies(2);
        g_proxy.terminate();
        LuaNetTest::TearDown();
    }
    // Lets the test choose the measured delay instead of depending on the real network.
    TestTime time;
};

TEST_F(LuaProxyTest, AddMeasureRemoveAndClampTheActiveCount)
{
    FakeRelay relay;
    const std::string port = std::to_string(relay.port());
    // The second, identical call adds nothing, as the count of 1 shows. Without a measurement the
    // ping is 0.
    EXPECT_EQ(run("g_proxy.addProxy('127.0.0.1', " + port + ", 10) g_proxy.addProxy('127.0.0.1', " + port +
                  ", 10) return g_proxy.getPing()"),
              "0");
    EXPECT_EQ(g_proxy.getProxyCount(), 1u);
    ASSERT_TRUE(relay.accept());
    // The frame must have arrived before the clock moves; the 30 ms then lie wholly between the
    // request and the answer.
    ASSERT_TRUE(relay.readFrame());
    time.advance(30ms);
    relay.send(relayFrame(0, 0, 0));
    ASSERT_TRUE(waitFor("return g_proxy.getPing() == 30"));
    const std::string key = "'127.0.0.1:" + port + "'";
    // 30 is the measured ping, and 40 is that plus the 10 given to addProxy. The first 12
    // characters of the debug text end right after the second 30.
    EXPECT_EQ(run("return g_proxy.getProxies()[" + key + "] .. ' ' .. g_proxy.getProxiesDebugInfo()[" + key + "]:sub(1, 12)"),
              "30 P: 40 RP: 30");

    // Counts below 1 are stored as 1, larger ones as given.
    for(const auto& [count, stored] : {std::pair{0, 1}, {-5, 1}, {3, 3}}) {
        run("g_proxy.setMaxActiveProxies(" + std::to_string(count) + ")");
        EXPECT_EQ(g_proxy.getMaxActiveProxies(), stored) << count;
    }

    // With its one entry removed the table is empty, so next gives nil and the ping falls back to
    // 0.
    EXPECT_EQ(run("g_proxy.removeProxy('127.0.0.1', " + port + ") return tostring(next(g_proxy.getProxies())) .. ' ' .. "
                  "g_proxy.getPing()"),
              "nil 0");
    EXPECT_TRUE(relay.linkClosed());
}

} // namespace
