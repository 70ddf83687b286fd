-- The example's session, from the server option or the recording: a
-- screenshot of its first screen, then an exit while the game is on.
local missing = E2E.missing({"g_game.loginWorld", "g_game.playRecord", "g_game.getLocalPlayer", "g_game.isOnline",
  "g_game.setProtocolVersion", "g_game.setClientVersion", "g_game.enableFeature", "g_things.loadDat",
  "UIMap.followCreature", "UIMap.setVisibleDimension"})
if missing then
  E2E.log("waiting for " .. missing)
  g_app.exit()
  return
end

local onGameStart = g_game.onGameStart
g_game.onGameStart = function(...)
  onGameStart(...)
  E2E.log("game start")
  E2E.logRect("gameMap", ExampleGame.getPanel():recursiveGetChildById("gameMap"))
  E2E.acceptedScreenshot("/first", function()
    E2E.log("exit while online: " .. tostring(g_game.isOnline()))
    g_app.exit()
  end)
end

ExampleLogin.start()
