-- What the start-up steps leave behind before any session: the game side's
-- set-up, the minimap manager and the sprite preload. Runs on the example
-- data without its game modules.
E2E.check("game globals", {}, function()
  return type(g_game) == "table" and type(g_map) == "table" and type(g_things) == "table" and type(UIMap) == "table"
end)
E2E.check("aware range", {"g_map.getAwareRange"}, function()
  local range = g_map.getAwareRange()
  return range.width == 22 and range.height == 18
end)
E2E.check("animations", {"g_map.isShowingAnimations"}, function()
  return g_map.isShowingAnimations() == true
end)
E2E.check("game reset", {"g_game.isOnline", "g_game.getPing", "g_game.isDead"}, function()
  return not g_game.isOnline() and not g_game.isDead() and g_game.getPing() == -1
end)
-- Each category holds its empty type at id 0 before any ".dat" is read.
E2E.check("thing types", {"g_things.isDatLoaded", "g_things.getThingType", "ThingType.getId"}, function()
  return not g_things.isDatLoaded() and g_things.getThingType(0, 0):getId() == 0
end)
E2E.check("health bars", {"g_healthBars.getHealthBarPath", "g_healthBars.addHealthBackground"}, function()
  if g_healthBars.getHealthBarPath(0) ~= "" then
    return false
  end
  g_healthBars.addHealthBackground("/fonts/example-font.png", 0, 0, 0, 0, 4)
  return g_healthBars.getHealthBarPath(1) == "/fonts/example-font.png"
end)
E2E.check("minimap manager", {"g_minimapManager.isLoaded", "g_minimapManager.getLoadingProgressPercent"}, function()
  return g_minimapManager.isLoaded() and g_minimapManager.getLoadingProgressPercent() == 100
end)

-- The preload starts after this script: no script loads the sprites.
E2E.waitFor("sprite preload", function() return g_sprites.isLoaded() end, function()
  E2E.log("check sprite preload ok")
  E2E.log("start-up checked")
  g_app.exit()
end)
