-- A session that fails (no server, a refused login, a server that closes or
-- stops answering): the start window's message once the game screen is gone.
-- A failing notice on the game screen is left with its Back button.
if not E2E.requireBound({"g_game.loginWorld", "g_game.forceLogout", "g_game.cancelLogin", "g_game.isConnectionOk"}) then
  return
end

E2E.onGameStart(function(panel)
  local notice = panel:recursiveGetChildById("failingNotice")
  E2E.waitFor("failing notice", function()
    return not ExampleGame.getPanel() or notice:isVisible()
  end, function()
    if ExampleGame.getPanel() then
      E2E.log("failing notice shown")
      local back = notice:recursiveGetChildById("backButton")
      back.onClick(back)
    end
  end)
end)

E2E.waitFor("message", function()
  return ExampleUI.getMessage() ~= "" and not ExampleGame.getPanel()
end, function()
  E2E.log("message " .. ExampleUI.getMessage())
  E2E.log("retry shown: " .. tostring(ExampleUI.getWindow():recursiveGetChildById("retryButton"):isVisible()))
  g_app.exit()
end, 30000)

ExampleLogin.start()
