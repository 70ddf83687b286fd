-- The example's session against the new-creature flood ("server=host:port"
-- of the flood_new_creatures scenario) with a known-creature limit of 500:
-- once the game starts, "known creatures N" is logged every 100 ms. The test
-- ends the client with SIGTERM.
if not E2E.requireBound({"g_game.loginWorld", "g_map.setKnownCreatureLimit", "g_map.getKnownCreatureCount"}) then
  return
end

g_map.setKnownCreatureLimit(500)

local function count()
  E2E.log("known creatures " .. g_map.getKnownCreatureCount())
  E2E.later(100, count)
end

E2E.onGameStart(function() E2E.later(100, count) end)

ExampleLogin.start()
