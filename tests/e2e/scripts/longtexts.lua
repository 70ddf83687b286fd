-- The recorded session's first screen with a 60,000-character chat line and
-- player name (set once the map, which names the player, is there).
E2E.onGameStart(function(panel)
  E2E.waitFor("map", function() return g_game.getLocalPlayer():getPosition().x == 100 end, function()
    local long = string.rep("W", 60000)
    g_game.getLocalPlayer():setName(long)
    ExampleGame.onTalk(long, 1, 1, long)
    E2E.logRect("gameMap", panel:recursiveGetChildById("gameMap"))
    E2E.logRect("chatLog", panel:recursiveGetChildById("chatLog"))
    E2E.screenshotMapAndExit("/long")
  end)
end)

ExampleLogin.start()
