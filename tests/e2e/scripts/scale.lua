-- The recorded session's first screen, with the game screen's note on the
-- recording.
E2E.onGameStart(function(panel)
  E2E.logRect("gameMap", panel:recursiveGetChildById("gameMap"))
  local note = panel:recursiveGetChildById("sessionNote")
  E2E.log("session note: " .. (note:isVisible() and note:getText() or "hidden"))
  E2E.screenshotMapAndExit("/scale")
end)

ExampleLogin.start()
