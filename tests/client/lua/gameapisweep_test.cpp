// Odd arguments through every function of g_game, ProtocolGame and Container.
// The logins and the playback are left out: they are run on purpose against
// the scripted game server and a recording.
#include "gameapitest.h"
#include "oddargsweep.h"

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

    const std::string calls = run(std::string(R"(
local owners = {
  { name = "g_game", skip = { loginWorld = true, playRecord = true } },
  { name = "ProtocolGame" },
  { name = "ProtocolGame", object = ProtocolGame.create(), skip = { login = true } },
  { name = "Container", object = sweepContainer },
}
local calls = (function(...) )") + oddArgumentSweepScript + R"( end)(owners)
sweepContainer = nil
collectgarbage()
return calls)");
    // Every function but the three left out, with no argument and with each of the 16 odd values.
    EXPECT_EQ(calls, std::to_string((150 - 2 + 12 + 11 + 14) * 17));
}

} // namespace
