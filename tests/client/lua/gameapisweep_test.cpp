// Odd arguments through every function of g_game, ProtocolGame and Container.
// The logins and the playback are left out: they are run on purpose against
// the scripted game server and a recording.
#include "gameapitest.h"
#include "oddargsweep.h"

#include <client/game/game.h>
#include <client/things/container.h>

#include <framework/lua/luainterface.h>

namespace {

TEST_F(GameApiTest, OddArgumentsReachGameProtocolAndContainerSafely)
{
    const auto container =
        stdext::make_shared_object<Container>(2, 8, "bag", stdext::make_shared_object<Item>(), true, true, true, 3, 1);
    container->appendItem(stdext::make_shared_object<Item>());
    push_luavalue(container);
    luaInterface.setGlobal("sweepContainer");
    const int stackBefore = luaInterface.stackSize();

    // Each owner's functions are called through wrappers that note a failure
    // without a message; the sweep sees the wrappers' tables.
    const std::string result = run(std::string(R"(
unexplained = {}
local function wrapped(name)
  local t = {}
  for key, f in pairs(_G[name]) do
    if type(f) == "function" then
      t[key] = function(...)
        local r = { pcall(f, ...) }
        if not r[1] and (type(r[2]) ~= "string" or r[2] == "") then unexplained[#unexplained + 1] = name .. "." .. key end
        if not r[1] then error(r[2], 0) end
        return unpack(r, 2, table.maxn(r))
      end
    end
  end
  return t
end
sweepGame, sweepProtocol, sweepContainerClass = wrapped("g_game"), wrapped("ProtocolGame"), wrapped("Container")
local owners = {
  { name = "sweepGame", skip = { loginWorld = true, playRecord = true } },
  { name = "sweepProtocol" },
  { name = "sweepProtocol", object = ProtocolGame.create(), skip = { login = true } },
  { name = "sweepContainerClass", object = sweepContainer },
}
local calls = (function(...) )") + oddArgumentSweepScript + R"( end)(owners)
sweepGame, sweepProtocol, sweepContainerClass = nil, nil, nil
collectgarbage()
return tostring(calls > 0) .. " " .. table.concat(unexplained, ","))");
    run("unexplained = nil");
    EXPECT_EQ(result, "true ") << "calls that failed without a message: " << result;
    EXPECT_EQ(luaInterface.stackSize(), stackBefore);

    // No call started a session, and the container reads as it was made.
    EXPECT_FALSE(g_game.isOnline());
    EXPECT_FALSE(g_game.getProtocolGame());
    EXPECT_EQ(run("local c = sweepContainer return table.concat({c:getId(), c:getCapacity(), c:getName(), c:getItemsCount(), "
                  "c:getSize(), c:getFirstIndex(), tostring(c:hasPages())}, ' ')"),
              "2 8 bag 1 3 1 true");
    run("sweepContainer = nil collectgarbage()");
}

} // namespace
