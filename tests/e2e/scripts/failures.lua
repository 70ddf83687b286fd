-- A session that fails (no server, a refused login, a server that closes or
-- stops answering): the start window's message once the game screen is gone.
-- A failing notice on the game screen is left with its Back button; the
-- message's Retry starts the session again.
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

-- A message that is not the one of a login under way.
local function shown()
  local message = ExampleUI.getMessage()
  return message ~= "" and not message:find("^Connecting") and not ExampleGame.getPanel()
end

-- The message, then a retry, which fails too: the server served its one client.
E2E.waitFor("message", shown, function()
  E2E.log("message " .. ExampleUI.getMessage())
  local retry = ExampleUI.getWindow():recursiveGetChildById("retryButton")
  E2E.log("retry shown: " .. tostring(retry:isVisible()))
  retry.onClick(retry)
  E2E.waitFor("message after the retry", shown, function()
    E2E.log("retried: " .. ExampleUI.getMessage())
    g_app.exit()
  end)
end, 30000)

ExampleLogin.start()
