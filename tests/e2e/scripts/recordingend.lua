-- A recording played to its end, however it ends: the start window's
-- message once the game screen is gone, with its buttons.
local function shown()
  return ExampleUI.getMessage() ~= "" and not ExampleGame.getPanel()
end

E2E.waitFor("message", shown, function()
  local window = ExampleUI.getWindow()
  E2E.log("message " .. ExampleUI.getMessage())
  E2E.log("buttons quit " .. tostring(window:recursiveGetChildById("quitButton"):isVisible()) ..
          " retry " .. tostring(window:recursiveGetChildById("retryButton"):isVisible()))
  g_app.exit()
end, 20000)

ExampleLogin.start()
