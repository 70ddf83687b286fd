-- The example's session, from the server option or the recording: a
-- screenshot of its first screen, then an exit while the game is on.
if not E2E.requireBound({"g_game.loginWorld", "g_game.playRecord", "g_game.getLocalPlayer", "g_game.isOnline",
  "g_game.setProtocolVersion", "g_game.setClientVersion", "g_game.enableFeature", "g_things.loadDat",
  "UIMap.followCreature", "UIMap.setVisibleDimension"}) then
  return
end

E2E.onGameStart(function(panel)
  E2E.logRect("gameMap", panel:recursiveGetChildById("gameMap"))
  E2E.acceptedScreenshot("/first", function()
    E2E.log("exit while online: " .. tostring(g_game.isOnline()))
    g_app.exit()
  end)
end)

ExampleLogin.start()
